// The server-sent event stream of streamed model answers. The first byte
// chooses how the rest of the input is cut into pieces and after how many
// events the reader stops; the events must not depend on the cutting.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_targets.hpp"
#include "fuzz/scratch_file.hpp"
#include "support/http/sse.hpp"

namespace rirorer::fuzz {
namespace {

struct Reading {
  std::vector<http::Event> events;
  bool went_on = true;  // what the last feed returned
};

// Feeds `stream` in pieces of `piece` bytes (0: in one piece), stopping the
// reader once it has handed over `stop_after` events (0: never).
Reading read_stream(std::string_view stream, std::size_t piece, std::size_t stop_after) {
  http::EventStreamParser parser;
  Reading reading;
  const http::EventHandler on_event = [&](const http::Event& event) {
    if (stop_after != 0 && reading.events.size() >= stop_after) property_failed("an event arrived after the stop");
    reading.events.push_back(event);
    return stop_after == 0 || reading.events.size() < stop_after;
  };
  if (piece == 0) piece = stream.size() + 1;
  for (std::size_t at = 0; at < stream.size(); at += piece) reading.went_on = parser.feed(stream.substr(at, piece), on_event);
  // Once stopped, later input is ignored.
  if (!reading.went_on && parser.feed("data: after the stop\n\n", on_event)) property_failed("a stopped reader went on");
  return reading;
}

}  // namespace

int fuzz_event_stream(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] & 0x0f;        // 0 to 15 bytes
  const std::size_t stop_after = data[0] >> 4;     // 0 to 15 events
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  const Reading whole = read_stream(stream, 0, 0);
  const Reading cut = read_stream(stream, piece, 0);
  if (cut.events != whole.events) property_failed("the events depend on how the stream is cut into pieces");

  const Reading stopped = read_stream(stream, piece, stop_after);
  const std::size_t expected = stop_after == 0 ? whole.events.size() : std::min(stop_after, whole.events.size());
  if (stopped.events.size() != expected ||
      !std::equal(stopped.events.begin(), stopped.events.end(), whole.events.begin()))
    property_failed("a reader stopped early did not hand over the first events of the stream");
  return 0;
}

}  // namespace rirorer::fuzz
