#include "utils/bounded_download.hpp"

#include "support/core/errors.hpp"
#include "support/http/http_client.hpp"

namespace rirorer::utils {

std::string get_bounded_body(http::HttpClient& client, const http::Request& request, std::uint64_t max_bytes,
                             std::string_view what) {
  std::string body;
  auto take = [&](std::string_view piece) {
    if (body.size() + piece.size() > max_bytes)
      throw core::RequestError(std::string(what) + " exceeds the limit of " + std::to_string(max_bytes) + " bytes");
    body.append(piece);
  };
  const http::Response response = client.send_streaming(request, [&](std::string_view chunk) {
    take(chunk);
    return true;
  });
  if (!response.ok()) throw core::RequestError("HTTP status " + std::to_string(response.status));
  // A status outside 2xx (a redirect not followed) keeps its body in the response.
  if (response.status < 200 || response.status >= 300) take(response.body);
  return body;
}

}  // namespace rirorer::utils
