#pragma once
// Reading of server-sent event streams (text/event-stream), as model APIs
// send their streamed answers.
#include <functional>
#include <string>
#include <string_view>

namespace rirorer::http {

struct Event {
  std::string event = "message";  // the "event:" field; "message" when the event has none
  std::string data;               // the "data:" lines joined with "\n"
  std::string id;                 // the last "id:" seen in the stream so far
  bool operator==(const Event&) const = default;
};

// Returns false to stop reading the stream.
using EventHandler = std::function<bool(const Event&)>;

// Incremental parser: feed the stream in pieces of any size, in order.
// Lines end with CRLF, LF or CR; a blank line dispatches the event collected
// so far (an event without data lines is dropped); lines starting with ":"
// are comments; unknown fields and "retry:" are ignored; a leading byte-order
// mark is skipped. An event not closed by a blank line when the stream ends
// is never dispatched.
class EventStreamParser {
 public:
  // Parses `chunk` and calls `on_event` for every event it completes. Returns
  // false once `on_event` has returned false; the rest is then ignored, now
  // and in later calls.
  bool feed(std::string_view chunk, const EventHandler& on_event);

 private:
  bool process_line(std::string_view line, const EventHandler& on_event);
  bool dispatch(const EventHandler& on_event);

  std::string line_;  // the unfinished last line
  bool after_cr_ = false;
  bool first_line_ = true;
  bool stopped_ = false;
  std::string event_;
  std::string data_;
  std::string last_id_;
};

}  // namespace rirorer::http
