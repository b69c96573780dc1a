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
// The body of an answer, as decoded, may be at most `max_body_bytes` long
// (core::MAX_RESPONSE_BODY_BYTES unless the client is made with another),
// whether it is kept in the Response or handed to a ChunkHandler: a few
// megabytes of gzip can decode to gigabytes. At the first byte past it the
// transfer stops and the request fails with ResponseTooLarge, naming the
// bound and the request; nothing more than the bound is ever kept.
//
// Failures (errors.hpp): ConnectError, ConnectTimeout, ReadTimeout,
// RequestError and ResponseTooLarge. A request that cannot be sent as given
// (method or header name not an HTTP token, a header value with a line
// break) is a core::InvalidValueError, raised before anything is sent.
#include <cstddef>

#include "support/core/input_bounds.hpp"
#include "support/http/http_client.hpp"

namespace rirorer::http {

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(std::size_t max_body_bytes = core::MAX_RESPONSE_BODY_BYTES);
  Response send(const Request& request) override;
  Response send_streaming(const Request& request, const ChunkHandler& on_chunk) override;

 private:
  std::size_t max_body_bytes_;
};

}  // namespace rirorer::http
