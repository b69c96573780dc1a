/*
 * A function-local static holds the client, so racing first calls still build one.
 */
#include "cli/run_http_client.hpp"

#include "support/http/curl_http_client.hpp"

namespace rirorer::cli {

std::shared_ptr<http::HttpClient> run_http_client() {
  static const auto client = std::make_shared<http::CurlHttpClient>();
  return client;
}

}  // namespace rirorer::cli
