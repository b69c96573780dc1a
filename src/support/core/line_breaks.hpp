#pragma once
// The line breaks of core::splitlines (str.splitlines()) found in bytes that
// arrive piece by piece, as a file read in chunks or a pipe: a file of any
// size is split into lines without holding more than one piece.
//
//   LineBreakScanner scanner;
//   while (read a chunk) scanner.feed(chunk, [&](std::uint64_t end) { ... });
//   scanner.finish([&](std::uint64_t end) { ... });
//
// Each break is reported by the offset just past it, counted from the first
// byte fed. The bytes need not be UTF-8: the breaks are those that
// splitlines finds in the text once every ill-formed sequence is U+FFFD
// (core::replace_invalid_utf8), because no ill-formed sequence takes in a
// byte that begins a break.
//
// | the bytes                              | reported                         |
// |----------------------------------------|----------------------------------|
// | a CR LF, also with CR and LF in two    | one break, after the LF          |
// |   pieces                               |                                  |
// | U+0085, U+2028, U+2029 cut between     | one break, after its last byte   |
// |   pieces                               |                                  |
// | a lone continuation byte 0x85, A8, A9  | nothing (it is U+FFFD, no break) |
// | a break in the last two bytes fed      | once the next piece or finish()  |
// |                                        |   settles it                     |
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace rirorer::core {

class LineBreakScanner {
 public:
  using OnBreak = std::function<void(std::uint64_t end)>;

  void feed(std::string_view piece, const OnBreak& on_break);
  // The bytes have ended: a break still waiting for what follows it ends here.
  void finish(const OnBreak& on_break);
  // How many bytes were fed.
  std::uint64_t size() const { return base_ + held_.size(); }

 private:
  void scan(std::string_view text, bool last, const OnBreak& on_break);

  // The start of a break that the next piece may go on with (at most two
  // bytes: CR, 0xC2, 0xE2 or 0xE2 0x80), at offset base_.
  std::string held_;
  std::string joined_;  // held_ and the next piece, kept between pieces
  std::uint64_t base_ = 0;
};

}  // namespace rirorer::core
