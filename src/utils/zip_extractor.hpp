#pragma once
// The text of the first HTML page in a ZIP archive behind a URL (the zipped
// page source of a test step).
//
//   download_zip(client, url)               the body of a GET (no headers of
//                                           its own), within the limits; an
//                                           error status, a failed request or
//                                           a body over the cap is thrown
//   extract_first_html(zip)                 the first member, in archive order,
//                                           whose full name ends with ".html"
//                                           (case-sensitive), decoded as
//                                           strict UTF-8; "" when none does.
//                                           Only that member is read: empty,
//                                           over the cap or not UTF-8, it
//                                           decides alone
//   get_first_html_from_zip_url(client, url)
//                                           the two in turn; every failure
//                                           gives NO_CONTENT and logs
//                                           nothing
//
// The whole archive and the page are held in memory: the body and the
// member are each bounded by max_bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/core/clock.hpp"
#include "utils/constants.hpp"

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::utils {

struct ZipDownloadLimits {
  std::uint64_t max_bytes = DOWNLOAD_MAX_BYTES;  // the body, and the page read from it
  core::Seconds timeout{60.0};                   // the whole exchange
};

class ZipExtractor {
 public:
  static constexpr std::string_view HTML_SUFFIX = ".html";
  static constexpr std::string_view NO_CONTENT = "<!-- NO_CONTENT -->";

  static std::string download_zip(http::HttpClient& client, const std::string& url,
                                  const ZipDownloadLimits& limits = {});
  static std::string extract_first_html(std::string_view zip_content, const ZipDownloadLimits& limits = {});
  static std::string get_first_html_from_zip_url(http::HttpClient& client, const std::string& url,
                                                 const ZipDownloadLimits& limits = {});
};

}  // namespace rirorer::utils
