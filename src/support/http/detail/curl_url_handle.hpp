#pragma once
// An owned libcurl URL handle, freed with the handle's own clean-up. Shared
// by the HTTP client and the URL helpers, the two files that include libcurl.
#include <curl/curl.h>

#include <memory>

namespace rirorer::http::detail {

struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

using CurlUrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

}  // namespace rirorer::http::detail
