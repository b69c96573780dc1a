#include "support/mcp/stdio_server.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "support/core/errors.hpp"
#include "support/core/input_bounds.hpp"
#include "support/core/json_parse.hpp"

namespace rirorer::mcp {

namespace {

using core::Json;

// A file name that is not UTF-8 must not stop the server: such bytes go
// out as U+FFFD.
std::string wire_text(const Json& message) { return message.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json invalid_request(const std::string& reason) {
  Json answer = error_reply(nullptr, kInvalidRequest, "Invalid Request");
  answer["error"]["data"] = reason;
  return answer;
}

// The lines of a descriptor, read in blocks. A line longer than the bound
// is read on to its end without being kept.
class RequestLines {
 public:
  enum class Read { Line, TooLong, End };

  RequestLines(int fd, std::size_t bound) : fd_(fd), bound_(bound) {}

  // The next line, without its line feed, into `line`; the last one may
  // lack it. core::OSError when a read fails.
  Read next(std::string& line) {
    line.clear();
    bool too_long = false;
    bool begun = false;
    for (;;) {
      if (start_ == filled_ && !fill()) return too_long ? Read::TooLong : begun ? Read::Line : Read::End;
      begun = true;
      const char* from = block_ + start_;
      const auto* feed = static_cast<const char*>(std::memchr(from, '\n', filled_ - start_));
      const std::size_t length = static_cast<std::size_t>((feed ? feed : block_ + filled_) - from);
      if (!too_long && line.size() + length > bound_) {
        too_long = true;
        std::string().swap(line);
      }
      if (!too_long) keep(line, from, length);
      start_ += length;
      if (feed) {
        ++start_;
        return too_long ? Read::TooLong : Read::Line;
      }
    }
  }

 private:
  // Appends what the bound takes, doubling the room as the standard library
  // does but never past the bound, so that a line costs no more than the
  // bound. (The library's own growth, reserve() too, doubles from where it
  // stands: up to twice the bound.)
  void keep(std::string& line, const char* from, std::size_t length) const {
    const std::size_t needed = line.size() + length;
    if (needed > line.capacity()) {
      std::string grown;
      grown.reserve(std::min(bound_, std::max(needed, 2 * line.capacity())));
      grown.append(line);
      line.swap(grown);
    }
    line.append(from, length);
  }

  bool fill() {
    for (;;) {
      const ssize_t n = ::read(fd_, block_, sizeof block_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) core::throw_os_error(errno, "Cannot read the requests");
      start_ = 0;
      filled_ = static_cast<std::size_t>(n);
      return n > 0;
    }
  }

  int fd_;
  std::size_t bound_;
  char block_[65536];
  std::size_t start_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace

bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

std::optional<std::string> answer_line(const SdkMcpServer& server, std::string_view line) {
  if (is_blank_line(line)) return std::nullopt;
  Json message;
  try {
    message = core::parse_json(line);
  } catch (const core::JsonNestingError& error) {
    // Well-formed perhaps, but refused unread: its id stays unknown.
    return wire_text(invalid_request(error.what()));
  } catch (const Json::exception&) {
    return wire_text(error_reply(nullptr, kParseError, "Parse error"));
  } catch (const std::exception& error) {
    return wire_text(failed_answer(nullptr, error.what()));
  }
  if (message.is_object() && !message.contains("id")) return std::nullopt;  // a notification
  // A client's answer to a request of ours: this server sends none.
  if (message.is_object() && !message.contains("method") && (message.contains("result") || message.contains("error")))
    return std::nullopt;
  std::optional<Json> answer = handle_mcp_message(server, message);
  std::string reason;
  try {
    return wire_text(*answer);
  } catch (const std::exception& error) {
    reason = error.what();
  }
  answer.reset();  // what could not be written out makes room for what can
  return wire_text(failed_answer(message, reason));
}

int serve_stdio(const SdkMcpServer& server, int in, std::ostream& out, std::ostream& err) {
  RequestLines lines(in, core::MAX_REQUEST_LINE_BYTES);
  std::string line;
  for (;;) {
    RequestLines::Read read;
    try {
      read = lines.next(line);
    } catch (const core::OSError& error) {
      err << error.what() << '\n' << std::flush;
      return 1;
    }
    if (read == RequestLines::Read::End) return 0;
    const std::optional<std::string> answer =
        read == RequestLines::Read::TooLong
            ? wire_text(invalid_request("Request line longer than " + std::to_string(core::MAX_REQUEST_LINE_BYTES) +
                                        " bytes"))
            : answer_line(server, line);
    if (!answer) continue;
    out << *answer << '\n' << std::flush;
    if (!out) return 1;
  }
}

}  // namespace rirorer::mcp
