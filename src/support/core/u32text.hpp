#pragma once
// Texts held as one element per code point. The editing engines count, cut
// and compare characters, never bytes, so they decode UTF-8 once at their
// edge and work on std::u32string inside.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::core {

// Strict UTF-8 decoding: an ill-formed sequence (overlong form, surrogate,
// anything above U+10FFFF, a cut sequence) is a DecodeError naming its byte
// offset.
std::u32string decode_utf8(std::string_view bytes);
// UTF-8 form of a text. Every code point is written in its pattern (a
// surrogate in the three-byte one, unchecked).
std::string encode_utf8(std::u32string_view text);

// The line boundaries: LF, CR (CR LF is one boundary), VT, FF, U+001C,
// U+001D, U+001E, NEL (U+0085), U+2028 and U+2029. Inline: the line
// splitters ask it of every character.
inline bool is_line_boundary(char32_t c) {
  constexpr std::uint32_t kLowBoundaries = (1u << 0x0A) | (1u << 0x0B) | (1u << 0x0C) | (1u << 0x0D) | (1u << 0x1C) |
                                           (1u << 0x1D) | (1u << 0x1E);
  if (c < 0x20) return (kLowBoundaries >> c) & 1u;
  return c == 0x85 || c == 0x2028 || c == 0x2029;
}
// Where the first line boundary at or after `from` stands (npos when there
// is none): blocks of printable ASCII, most of any text, are passed over by
// a scan the compiler can vectorise.
std::size_t find_line_boundary(std::u32string_view text, std::size_t from = 0);
// Where the line starting at `start` ends: after its boundary (CR LF taken
// whole), or at the end of the text.
std::size_t line_end(std::u32string_view text, std::size_t start);
// The number of lines split_lines_keepends cuts the text into, without
// cutting it.
std::size_t count_lines(std::u32string_view text);
// The text cut after each line boundary, each line keeping the boundary
// that ends it; the last line may have none. A text ending with a boundary
// has no empty line after it, and the empty text has no lines. The views
// point into `text`.
std::vector<std::u32string_view> split_lines_keepends(std::u32string_view text);

// Where `pattern` first occurs in `text` at or after `from` (npos when it
// does not), as std::u32string_view::find answers, but skipping ahead by the
// last two compared characters (Horspool over pairs): long patterns in long
// texts cost a fraction of a pass.
std::size_t find_text(std::u32string_view text, std::u32string_view pattern, std::size_t from = 0);

// Where `c` first occurs in `text` (npos when it does not): a scan of
// blocks that the compiler can vectorise, for the long texts whose every
// character is looked at for one marker.
std::size_t find_char(std::u32string_view text, char32_t c);

// White space: U+0009..U+000D, U+001C..U+001F, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
// Inline: blank-line tests and trims ask it of every indentation character.
inline bool is_white_space(char32_t c) {
  if (c < 0x80) return c == U' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}
// The text without the white space at either end, as a view into it.
std::u32string_view strip_white_space(std::u32string_view text);

}  // namespace rirorer::core
