#pragma once
// The body of a GET held in memory, bounded in size.
#include <cstdint>
#include <string>
#include <string_view>

namespace rirorer::http {
class HttpClient;
struct Request;
}  // namespace rirorer::http

namespace rirorer::utils {

// Sends `request` and returns the whole body of its answer. A status of 400
// or above is a core::RequestError naming the status, and so is a body of
// more than `max_bytes`, naming `what` and the limit (the transfer stops
// there). The client's own failures pass through.
std::string get_bounded_body(http::HttpClient& client, const http::Request& request, std::uint64_t max_bytes,
                             std::string_view what);

}  // namespace rirorer::utils
