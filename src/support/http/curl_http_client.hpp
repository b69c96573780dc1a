#pragma once
// HttpClient over libcurl. Each request gets its own transfer and connection
// (nothing is shared or kept between requests), so one client may be used
// from several threads at once. Only http and https URLs are accepted, also
// as redirect targets. The proxy comes from the standard environment
// (http_proxy, https_proxy, no_proxy). Unless the request sets them, the
// client sends "User-Agent: rirorer/<version>", accepts compressed answers
// (and decodes them), and sends no "Expect" header and no implicit
// Content-Type.
//
// Failures (errors.hpp): ConnectError, ConnectTimeout, ReadTimeout and
// RequestError. A request that cannot be sent as given (method or header
// name not an HTTP token, a header value with a line break) is a
// core::InvalidValueError, raised before anything is sent.
#include "support/http/http_client.hpp"

namespace rirorer::http {

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient();
  Response send(const Request& request) override;
  Response send_streaming(const Request& request, const ChunkHandler& on_chunk) override;
};

}  // namespace rirorer::http
