/*
 * Rewrites indented text so that each line becomes two, first the change of indentation against
 * the line before and then the content, and checks that the way back restores the text. A shorter
 * indentation is written as one marker per character lost, so the marker must not occur in the
 * text, and both directions refuse a stray one. The cases also record where the way back is not
 * exact. The last tests cover the line reversal and blank-line stripping that prepare texts for a
 * search.
 */
#include "ai_v2/ai_tools/relative_indenter.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "ai_v2/ai_tools/preprocessings.hpp"
#include "support/core/u32text.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

std::string indent_utf8(std::u32string_view text) { return core::encode_utf8(text); }

RelativeIndenter plain_indenter() { return RelativeIndenter(Texts{}); }

TEST(RelativeIndenterTest, WorkedExampleByteForByte) {
  const std::u32string text = U"a\n    b\n        c\n    d\ne\n";
  const RelativeIndenter indenter = plain_indenter();
  const std::u32string relative = indenter.make_relative(text);
  EXPECT_EQ(indent_utf8(relative), indent_utf8(U"\na\n    \nb\n    \nc\n\u2190\u2190\u2190\u2190\nd\n\u2190\u2190\u2190\u2190\ne\n"));
  EXPECT_EQ(indent_utf8(indenter.make_absolute(relative)), indent_utf8(text));
}

struct RoundTripCase {
  const char* name;
  std::u32string text;
  std::u32string relative;
  std::u32string back;
  friend std::ostream& operator<<(std::ostream& os, const RoundTripCase& c) { return os << c.name; }
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, ThereAndBack) {
  const RelativeIndenter indenter = plain_indenter();
  const std::u32string relative = indenter.make_relative(GetParam().text);
  EXPECT_EQ(indent_utf8(relative), indent_utf8(GetParam().relative));
  EXPECT_EQ(indent_utf8(indenter.make_absolute(relative)), indent_utf8(GetParam().back));
}

// Only lengths of indentation are compared. In tab_then_eight_spaces the tab counts as one
// character, so seven more spaces are added and the line comes back as a tab plus seven. In
// three_spaces_come_back_bare the widths 4, 3, 4 give one marker, then one space, and the
// whitespace-only line returns empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTripTest,
    ::testing::Values(
        RoundTripCase{"empty", U"", U"", U""},
        RoundTripCase{"blank_line_in_block", U"    a\n\n    b\n", U"    \na\n\u2190\u2190\u2190\u2190\n\n    \nb\n",
                      U"    a\n\n    b\n"},
        RoundTripCase{"three_spaces_come_back_bare", U"    a\n   \n    b\n", U"    \na\n\u2190\n\n \nb\n",
                      U"    a\n\n    b\n"},
        RoundTripCase{"tab_then_eight_spaces", U"\ta\n        b\n", U"\t\na\n       \nb\n", U"\ta\n\t       b\n"},
        RoundTripCase{"crlf_kept", U"  a\r\n    b\r\n", U"  \na\r\n  \nb\r\n", U"  a\r\n    b\r\n"},
        RoundTripCase{"unicode_white_space", U"\u3000x\n\u3000\u00a0y\n", U"\u3000\nx\n\u00a0\ny\n",
                      U"\u3000x\n\u3000\u00a0y\n"}));

// The unfinished last line yields an indentation line with nothing after it, so three lines are
// left where make_absolute reads pairs.
TEST(RelativeIndenterTest, ALastLineOfSpacesLeavesAnOddForm) {
  const RelativeIndenter indenter = plain_indenter();
  const std::u32string relative = indenter.make_relative(U"a\n    ");
  EXPECT_EQ(indent_utf8(relative), indent_utf8(U"\na\n    \n"));
  EXPECT_THROW(indenter.make_absolute(relative), IndexError);
}

TEST(RelativeIndenterTest, MoreMarkersThanIndentationGiveNoIndentation) {
  EXPECT_EQ(indent_utf8(plain_indenter().make_absolute(U"  \na\n\u2190\u2190\u2190\u2190\u2190\nb\n")), "  a\nb\n");
}

TEST(RelativeIndenterTest, AMarkerLeftInTheResultIsRefused) {
  try {
    plain_indenter().make_absolute(U"a\n\u2190\n");
    FAIL() << "no error";
  } catch (const core::InvalidValueError& error) {
    EXPECT_STREQ(error.what(), "Error transforming text back to absolute indents");
  }
  try {
    plain_indenter().make_relative(U"x\u2190");
    FAIL() << "no error";
  } catch (const core::InvalidValueError& error) {
    EXPECT_STREQ(error.what(), "Text already contains the outdent marker: \u2190");
  }
}

// The texts are judged together. The arrow wins whenever no text holds it; otherwise the search
// runs downwards from the top code point.
TEST(RelativeIndenterTest, MarkerIsTheArrowElseTheHighestFreeCodePoint) {
  EXPECT_EQ(RelativeIndenter(Texts{U"a", U"b", U"c"}).marker, U'\u2190');
  EXPECT_EQ(RelativeIndenter(Texts{U"a", U"\u2190", U"c"}).marker, U'\U0010FFFF');
  EXPECT_EQ(RelativeIndenter(Texts{U"\U0010FFFF", U"", U"\u2190"}).marker, U'\U0010FFFE');
  EXPECT_EQ(RelativeIndenter(Texts{U"\U0010FFFF", U"", U"c"}).marker, U'\u2190');
}

TEST(RelativeIndenterTest, NoFreeMarkerIsAValueError) {
  std::unordered_set<char32_t> all;
  for (char32_t c = 0x10001; c <= 0x10FFFF; ++c) all.insert(c);
  try {
    RelativeIndenter::select_unique_marker(all);
    FAIL() << "no error";
  } catch (const core::InvalidValueError& error) {
    EXPECT_STREQ(error.what(), "Could not find a unique marker");
  }
  // Freeing the lowest value shows that 0x10001 is still searched. 0x10000 was free all along and
  // was not offered.
  all.erase(0x10001);
  EXPECT_EQ(RelativeIndenter::select_unique_marker(all), char32_t{0x10001});
}

TEST(RelativeIndentTest, OneIndenterForAllThreeTexts) {
  auto [indenter, relative] = relative_indent(Texts{U"  a\n", U"  b\u2190\n", U"c\n"});
  EXPECT_EQ(indenter.marker, U'\U0010FFFF');
  EXPECT_EQ(relative, (Texts{U"  \na\n", U"  \nb\u2190\n", U"\nc\n"}));
}

// Each line moves with its own ending. Without a final one, "b" lands directly before "a\n" and
// they merge into one line, so a second reversal cannot restore the order.
TEST(ReverseLinesTest, WithAndWithoutAFinalBoundary) {
  EXPECT_EQ(reverse_lines(U"a\nb\n"), U"b\na\n");
  EXPECT_EQ(reverse_lines(reverse_lines(U"a\nb\n")), U"a\nb\n");
  EXPECT_EQ(reverse_lines(U"a\nb"), U"ba\n");
  EXPECT_EQ(reverse_lines(reverse_lines(U"a\nb")), U"ba\n");
  EXPECT_EQ(reverse_lines(U"a\r\nb\fc\n"), U"c\nb\fa\r\n");
}

// Only line feeds are stripped, so "a\r\n" shrinks to "a\r" and gets its line feed back.
TEST(StripBlankLinesTest, LineFeedsOffBothEndsOneBack) {
  EXPECT_EQ(strip_blank_lines(Texts{U"", U"\n\n", U"x"}), (Texts{U"\n", U"\n", U"x\n"}));
  EXPECT_EQ(strip_blank_lines(Texts{U"a\r\n", U"\n\n a \n\n", U"\r\n"}), (Texts{U"a\r\n", U" a \n", U"\r\n"}));
}

}  // namespace
}  // namespace rirorer::ai_v2::ai_tools
