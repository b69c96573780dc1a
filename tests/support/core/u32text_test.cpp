/*
 * Covers the UTF-32 text helpers: UTF-8 conversion, line splitting and counting, searching, and
 * white space. The fast routines are held against simpler references: count_lines against the size
 * of the split, and the searches against the standard library's find. A change to what ends a line
 * must therefore reach the splitter, the counter and is_line_boundary together.
 */
#include "support/core/u32text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "support/core/errors.hpp"

namespace rirorer::core {
namespace {

TEST(U32TextTest, DecodesAndEncodesEveryPlane) {
  // Holds sequences of one, two, three and four bytes, ending with U+10FFFF, the last code point
  // there is.
  const std::string bytes = "a\xC3\xA9\xE2\x86\x90\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
  EXPECT_EQ(decode_utf8(bytes), (std::u32string{U'a', 0xE9, 0x2190, 0x1F600, 0x10FFFF}));
  EXPECT_EQ(encode_utf8(decode_utf8(bytes)), bytes);
  EXPECT_EQ(decode_utf8(""), U"");
}

struct BadCase {
  const char* name;
  std::string bytes;
  friend std::ostream& operator<<(std::ostream& os, const BadCase& c) { return os << c.name; }
};

class BadUtf8Test : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadUtf8Test, IsADecodeError) { EXPECT_THROW(decode_utf8(GetParam().bytes), DecodeError); }

// The cases stay close to valid input: above_max would decode to 0x110000, one past the limit, and
// cut_sequence stops one byte short of a three-byte character.
INSTANTIATE_TEST_SUITE_P(Cases, BadUtf8Test,
                         ::testing::Values(BadCase{"lone_continuation", "a\x80"}, BadCase{"cut_sequence", "\xE2\x86"},
                                           BadCase{"overlong", "\xC0\xAF"}, BadCase{"surrogate", "\xED\xA0\x80"},
                                           BadCase{"above_max", "\xF4\x90\x80\x80"}, BadCase{"bad_lead", "\xFF"},
                                           BadCase{"missing_continuation", "\xC3("}));

TEST(U32TextTest, SplitsLinesKeepingTheirEnds) {
  // CR LF is a single end, while a lone CR also ends a line. In the literal, \x takes in all hex
  // digits that follow, so the letter after \x1c must not be a to f.
  const auto lines = split_lines_keepends(U"a\r\nb\rc\nd\ve\ff\x1cg\u0085h\u2028i\u2029j");
  const std::vector<std::u32string_view> expected{U"a\r\n", U"b\r",     U"c\n",     U"d\v",     U"e\f",
                                                  U"f\x1c", U"g\u0085", U"h\u2028", U"i\u2029", U"j"};
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(split_lines_keepends(U"").empty());
  // A final line end does not open another, empty line.
  EXPECT_EQ(split_lines_keepends(U"x\n"), (std::vector<std::u32string_view>{U"x\n"}));
  EXPECT_EQ(split_lines_keepends(U"\n\n"), (std::vector<std::u32string_view>{U"\n", U"\n"}));
}

TEST(U32TextTest, CountsTheLinesTheSplitCuts) {
  const std::u32string_view texts[] = {U"", U"x", U"x\n", U"\n\n", U"a\r\nb\rc", U"\r\r\n\r", U"a\u2028b\u0085\x1e",
                                       U"\v\f\x1c\x1d no end"};
  for (const std::u32string_view text : texts)
    EXPECT_EQ(count_lines(text), split_lines_keepends(text).size()) << encode_utf8(text);
  // Longer texts are counted sixteen characters at a time: each boundary, a
  // CR LF split between two blocks and a character past ASCII at every place.
  for (const std::u32string_view inner : {U"\n", U"\r\n", U"\r", U"\u2028", U"\u00e9", U"\x1c"}) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::u32string text(40, U'x');
      text.insert(at, inner);
      // The second line end goes 17 places on, so it falls in a later block and at another
      // position within it; near the end it is simply appended.
      text.insert(std::min<std::size_t>(at + 17, text.size()), U"\n");
      EXPECT_EQ(count_lines(text), split_lines_keepends(text).size()) << encode_utf8(text);
    }
  }
  // The sweep runs past U+2029, the last boundary, and also checks neighbours such as 0x1F that
  // must not count.
  for (char32_t c = 0; c < 0x2100; ++c) {
    const bool boundary = c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || (c >= 0x1C && c <= 0x1E) ||
                          c == 0x85 || c == 0x2028 || c == 0x2029;
    EXPECT_EQ(is_line_boundary(c), boundary) << static_cast<unsigned>(c);
  }
}

TEST(U32TextTest, FindsTextAndCharactersAsFindDoes) {
  // Long patterns take the skipping search; characters sharing a low byte
  // (U+0161 and 'a') must not make it skip a match.
  const std::u32string text = U"abcabd\u0161bcabdabcabdXabcab\u0161abcabd";
  const std::u32string_view patterns[] = {U"abcabd", U"\u0161bcabd", U"abcab\u0161", U"Xabc", U"abcabdX", U"zzzz",
                                          U"ab", U"", U"abcabd\u0161bcabdabcabdXabcab\u0161abcabd!"};
  for (const std::u32string_view pattern : patterns) {
    // Starts run to one past the end: at size() the empty pattern is still found, beyond it
    // nothing is. The last pattern is longer than the whole text.
    for (std::size_t from = 0; from <= text.size() + 1; ++from) {
      EXPECT_EQ(find_text(text, pattern, from), std::u32string_view(text).find(pattern, from))
          << encode_utf8(pattern) << " from " << from;
    }
  }
  // Pairs of characters pick the skip (read from as many of the pattern's
  // last places as there are places left to try): in a text of few distinct
  // characters, some sharing a low byte, every pattern cut from it (or
  // changed at its start, middle or end) is found where find finds it.
  std::u32string few;
  const char32_t alphabet[] = {U'a', U'b', U'\u0161', U'\u0261', U' '};
  // A fixed seed and wrapping unsigned arithmetic give the same text on each run, so a failure can
  // be repeated.
  for (std::uint32_t state = 7; few.size() < 400;) {
    state = state * 1103515245u + 12345u;
    few += alphabet[(state >> 16) % 5];
  }
  for (std::size_t length : {4, 5, 9, 17, 40, 130, 300}) {
    for (std::size_t start = 0; start + length <= few.size(); start += 23) {
      std::u32string pattern = few.substr(start, length);
      for (const std::size_t changed : {std::size_t{0}, length / 2, length - 1}) {
        for (const bool change : {false, true}) {
          std::u32string tried = pattern;
          // U+0161 and U+0261 both end in byte 0x61, as 'a' does, so swapping them for 'a' or back
          // leaves the low byte alone. A search that compared low bytes only would report a false
          // match here.
          if (change) tried[changed] = tried[changed] == U'a' ? U'\u0261' : U'a';
          // Starting at start + 1 passes over the place the pattern was cut from, so only a later
          // repeat may be found.
          for (const std::size_t from : {std::size_t{0}, start, start + 1}) {
            EXPECT_EQ(find_text(few, tried, from), std::u32string_view(few).find(tried, from))
                << "length " << length << " start " << start << " changed " << changed << " from " << from;
          }
        }
      }
    }
  }
  // The arrow sits at 40 and b at 41, behind a long run of 'a'; c is absent and must give npos.
  std::u32string long_text(40, U'a');
  long_text += U"\u2190b";
  for (const char32_t c : {U'a', U'\u2190', U'b', U'c'})
    EXPECT_EQ(find_char(long_text, c), long_text.find(c)) << static_cast<unsigned>(c);
  EXPECT_EQ(find_char(U"", U'a'), std::u32string_view::npos);
}

TEST(U32TextTest, WhiteSpaceSet) {
  // Building a string drops the literal's closing null, which a loop over the bare array would
  // visit too.
  for (char32_t c : std::u32string(U"\t\n\v\f\r\x1c\x1d\x1e\x1f \u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000")) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  }
  // The zero-width space U+200B and the byte order mark U+FEFF do not count as white space.
  for (char32_t c : std::u32string(U"a\x08\u200b\ufeff\u2190")) EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
}

TEST(U32TextTest, StripWhiteSpaceTakesItFromBothEndsOnly) {
  // The two spaces inside the name must survive, while the wide space U+3000 at the front goes.
  EXPECT_EQ(strip_white_space(U" \t\u3000b/docs  notes.txt\r\n"), U"b/docs  notes.txt");
  EXPECT_EQ(strip_white_space(U"x"), U"x");
  EXPECT_EQ(strip_white_space(U" \n\u00a0"), U"");
  EXPECT_EQ(strip_white_space(U""), U"");
}

}  // namespace
}  // namespace rirorer::core
