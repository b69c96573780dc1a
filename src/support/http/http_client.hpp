#pragma once
// The one HTTP client of the system: plain request and response values, an
// interface that services take (so tests can hand them a fake), and reading
// of streamed bodies and server-sent events. The libcurl implementation is in
// curl_http_client.hpp; the failures it raises are in errors.hpp. Every HTTP
// status comes back as a Response, never as an exception, and nothing here
// retries.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/core/clock.hpp"
#include "support/core/json_fwd.hpp"
#include "support/http/sse.hpp"

namespace rirorer::http {

// Header lines in the order they are sent or were received.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header called `name` (compared without regard to case).
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;  // sent in this order; an empty value is sent as an empty header
  std::optional<std::string> body;
  core::Seconds connect_timeout{30.0};
  // Longest time the transfer may stall once connected, the wait for the
  // first byte of the answer included; zero or less: no limit.
  core::Seconds read_timeout{60.0};
  std::optional<core::Seconds> total_timeout;  // the whole exchange, when set
  bool follow_redirects = false;
  long max_redirects = 30;

  // Makes the body the JSON text of `value` (invalid UTF-8 replaced by U+FFFD)
  // and adds "Content-Type: application/json" unless a Content-Type header is
  // already present.
  Request& set_json(const core::Json& value);
};

struct Response {
  long status = 0;
  std::string body;
  Headers headers;  // of the final answer (after followed redirects), as received

  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
  // The body parsed as JSON; when it is not, core::InvalidValueError naming the
  // status and the parser's message.
  core::Json json() const;
  // False for the statuses 400 to 599, true for every other one.
  bool ok() const { return status < 400 || status >= 600; }
};

// Receives the next piece of a streamed body; returns false to stop reading.
using ChunkHandler = std::function<bool(std::string_view chunk)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends the request and returns the whole answer, whatever its status.
  virtual Response send(const Request& request) = 0;

  // Like send, but the body of a 2xx answer goes to `on_chunk` piece by piece
  // as it arrives and is not kept; the body of any other answer is kept in
  // the Response as by send. Stopping through `on_chunk` is not an error: the
  // Response then holds the status and headers. An exception thrown by
  // `on_chunk` ends the transfer and reaches the caller. This default sends
  // the request with send() and hands a 2xx body over in one piece.
  virtual Response send_streaming(const Request& request, const ChunkHandler& on_chunk);
};

// Reads a server-sent event stream: sends the request with send_streaming and
// passes each event of a 2xx answer to `on_event` until the stream ends or
// `on_event` returns false. The Response is that of send_streaming.
Response stream_events(HttpClient& client, const Request& request, const EventHandler& on_event);

}  // namespace rirorer::http
