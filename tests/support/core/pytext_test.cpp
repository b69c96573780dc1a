/*
 * Checks text helpers that follow Python's rules for repr, shell quoting, rounding, str.format,
 * line splitting, stripping, letter case, code points and integers. Most sections pair a table of
 * named rows with one parameterized test that compares exact results. Texts are byte strings read
 * as UTF-8, and many rows hold bad or truncated sequences, which must be kept, escaped or counted
 * byte by byte and never lost. Two sections go beyond comparing with written results: quoted words
 * are read back by a real shell, and the piecewise line scanner is held against the whole-text
 * splitter.
 */
#include "support/core/pytext.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/format_field_names.hpp"
#include "support/core/line_breaks.hpp"
#include "support/core/line_views.hpp"

namespace rirorer::core {
namespace {

using namespace std::string_literals;

// ---- repr of a str -------------------------------------------------------------------

struct TextCase {
  const char* name;
  std::string input;
  // For ReprTest this is the Python repr, for ShlexQuoteTest the quoted shell word.
  std::string expected;
  friend std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.name; }
};

class ReprTest : public ::testing::TestWithParam<TextCase> {};
class ShlexQuoteTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReprTest, MatchesPython) { EXPECT_EQ(py_repr(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Str, ReprTest,
    ::testing::Values(
        TextCase{"plain", "abc", "'abc'"}, TextCase{"empty", "", "''"},
        TextCase{"single_quote_switches_to_double", "it's", R"("it's")"},
        TextCase{"double_quote_kept", R"(say "hi")", R"('say "hi"')"},
        TextCase{"both_quotes_escape_single", R"(it's "x")", R"('it\'s "x"')"},
        TextCase{"backslash", R"(a\b)", R"('a\\b')"},
        TextCase{"named_controls", "line1\nline2\r\t", R"('line1\nline2\r\t')"},
        TextCase{"other_controls_and_del", "\x00\x1b\x7f"s, R"('\x00\x1b\x7f')"},
        TextCase{"printable_non_ascii_kept", "héllo ✓ 日本 😀", "'héllo ✓ 日本 😀'"},
        // U+00A0, U+3000 (spaces), U+200B (format), U+2028 (line separator)
        TextCase{"non_printable_non_ascii", "\xC2\xA0\xE3\x80\x80\xE2\x80\x8B\xE2\x80\xA8",
                 R"('\xa0\u3000\u200b\u2028')"},
        TextCase{"c1_control", "\xC2\x85", R"('\x85')"},
        TextCase{"private_use", "\xEE\x80\x80", R"('\ue000')"},
        TextCase{"unassigned", "\xCD\xB8", R"('\u0378')"},
        TextCase{"astral_format_char", "\xF3\xA0\x80\x81", R"('\U000e0001')"},
        TextCase{"invalid_byte_as_surrogate_escape", "\xFF", R"('\udcff')"},
        TextCase{"truncated_sequence_byte_by_byte", "a\xE2\x80" "b", R"('a\udce2\udc80b')"}));

TEST(ReprTest, LiteralsAndStringsPickTheTextOverload) {
  const std::string text = "x";
  EXPECT_EQ(py_repr(text), "'x'");
  EXPECT_EQ(py_repr("x"), "'x'");
}

// Each item picks its own quotes, so "it's" takes double ones inside the brackets.
TEST(ReprTest, AListIsBracketedWithEachItemsRepr) {
  EXPECT_EQ(py_list_repr({}), "[]");
  EXPECT_EQ(py_list_repr({"api", "web"}), "['api', 'web']");
  EXPECT_EQ(py_list_repr({"it's"}), R"(["it's"])");
}

// ---- repr of a float ---------------------------------------------------------------------

struct FloatCase {
  double value;
  const char* expected;
  // Rows have no name of their own; the expected text labels them in failure output.
  friend std::ostream& operator<<(std::ostream& os, const FloatCase& c) { return os << c.expected; }
};

// ---- a word of a shell command line ------------------------------------------------

// What a POSIX shell makes of `printf %s <word>`: the word as the shell read it.
std::string shell_reading(const std::string& word) {
  // The word goes into the command as it is, because its quoting is what is being tested. printf
  // %s adds no newline, so the output can be compared byte for byte.
  FILE* shell = ::popen(("printf %s " + word).c_str(), "r");
  // The marker differs from each row's input, so a shell that cannot be started fails the
  // comparison instead of passing unseen.
  if (!shell) return "<no shell>";
  std::string read;
  char buffer[256];
  // The buffer is not NUL-terminated, so exactly the n bytes read are appended.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, shell)) > 0;) read.append(buffer, n);
  ::pclose(shell);
  return read;
}

TEST_P(ShlexQuoteTest, IsOneShellWordThatReadsAsTheText) {
  const std::string quoted = shlex_quote(GetParam().input);
  EXPECT_EQ(quoted, GetParam().expected);
  // A word that falls apart is noticed, since printf repeats %s for each argument: an unquoted
  // "/srv/my work/app" would come back as "/srv/mywork/app".
  EXPECT_EQ(shell_reading(quoted), GetParam().input);
}

// Inside single quotes a shell has no way to escape a single quote, so the quoting closes, writes
// the quote within double quotes and opens again. The empty text needs its '' or the word would
// vanish from the command line. A leading dash is left alone: quoting would not keep a program
// from reading it as an option.
INSTANTIATE_TEST_SUITE_P(
    Words, ShlexQuoteTest,
    ::testing::Values(TextCase{"a_plain_path_as_it_is", "/srv/work/sample-app", "/srv/work/sample-app"},
                      TextCase{"a_space", "/srv/my work/app", "'/srv/my work/app'"},
                      TextCase{"a_single_quote", "/srv/it's", "'/srv/it'\"'\"'s'"},
                      TextCase{"what_a_shell_expands", "/srv/$HOME/`id`/*", "'/srv/$HOME/`id`/*'"},
                      TextCase{"multi_byte_characters", "/srv/caf\u00e9/\u00fcber", "'/srv/caf\u00e9/\u00fcber'"},
                      TextCase{"a_leading_dash_stays_one_word", "-n", "-n"},
                      TextCase{"the_empty_text", "", "''"}),
    [](const auto& info) { return std::string(info.param.name); });

// 0.125 and 0.375 are exact in binary and lie half-way, so the even last digit wins: 0.12 and
// 0.38. Scaling before rounding would break the 2.675 row, since 2.675 * 100 comes out as exactly
// 267.5 in double arithmetic and would then round up to 2.68.
TEST(PyRoundTest, RoundsTheExactBinaryValueWithTiesToEven) {
  const std::vector<std::pair<double, double>> cases = {
      {0.125, 0.12}, {0.375, 0.38}, {2.0 / 3.0 * 100, 66.67}, {1.0 / 3.0 * 100, 33.33},
      // 2.675 is stored a little below the half-way point.
      {2.675, 2.67}, {100.0, 100.0}, {-0.125, -0.12}, {1e300, 1e300},
  };
  for (const auto& [value, rounded] : cases) {
    EXPECT_EQ(py_round(value, 2), rounded) << value;
  }
  // With no decimals the tie goes to the even whole number: 0.5 down to 0, 1.5 up to 2.
  EXPECT_EQ(py_round(0.5, 0), 0.0);
  EXPECT_EQ(py_round(1.5, 0), 2.0);
  EXPECT_TRUE(std::isinf(py_round(HUGE_VAL, 2)));
}

class FloatReprTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatReprTest, MatchesPython) { EXPECT_EQ(py_float_repr(GetParam().value), GetParam().expected); }

// The digits are the fewest that read back as the same double, which is why 0.1 + 0.2 needs
// seventeen. The rows sit on both sides of the change of notation: 0.0001 is written out and 1e-05
// is not, 1e15 is written out and 1e16 is not. Exponents have at least two digits, and a whole
// number in plain notation keeps ".0".
INSTANTIATE_TEST_SUITE_P(
    Floats, FloatReprTest,
    ::testing::Values(FloatCase{1.0, "1.0"}, FloatCase{0.5, "0.5"}, FloatCase{100.0, "100.0"}, FloatCase{3.14, "3.14"},
                      FloatCase{0.1 + 0.2, "0.30000000000000004"}, FloatCase{-0.0, "-0.0"},
                      FloatCase{0.0001, "0.0001"}, FloatCase{1e-05, "1e-05"}, FloatCase{-2.5e-7, "-2.5e-07"},
                      FloatCase{1e15, "1000000000000000.0"}, FloatCase{1e16, "1e+16"}, FloatCase{1.5e16, "1.5e+16"},
                      FloatCase{12345678901234567890.0, "1.2345678901234567e+19"},
                      FloatCase{123456789.123, "123456789.123"}, FloatCase{1e100, "1e+100"},
                      FloatCase{5e-324, "5e-324"}, FloatCase{1.7976931348623157e308, "1.7976931348623157e+308"},
                      FloatCase{HUGE_VAL, "inf"}, FloatCase{-HUGE_VAL, "-inf"}, FloatCase{NAN, "nan"}));

// ---- str.format ------------------------------------------------------------------------

// Named, since a braced list would also fit the JSON overload.
using StrFields = std::map<std::string, std::string>;

TEST(StrFormatTest, NamedFieldsEscapesAndConversions) {
  // The doubled braces give a literal {b}, so b needs no value. An empty format after the colon is
  // accepted, and the closing "11" is a written twice.
  EXPECT_EQ(str_format("{a}-{{b}}-{c!r}-{a!s}{a:}", StrFields{{"a", "1"}, {"c", "it's"}}), R"(1-{b}-"it's"-11)");
  // Blanks inside the braces belong to the name; looking up "a" here would fail.
  EXPECT_EQ(str_format("{ a }", StrFields{{" a ", "spaced"}}), "spaced");
  EXPECT_EQ(str_format("no fields }} {{", StrFields{}), "no fields } {");
}

// The error's text is the repr of the name, quotes included, and not a sentence.
TEST(StrFormatTest, MissingNameIsKeyErrorWithItsRepr) {
  try {
    str_format("Hello {name}, {missing}", StrFields{{"name", "x"}});
    FAIL() << "no KeyError";
  } catch (const KeyError& e) {
    EXPECT_STREQ(e.what(), "'missing'");
  }
  // Fields are resolved left to right, so the missing name wins over a later syntax error.
  EXPECT_THROW(str_format("{missing} }", StrFields{}), KeyError);
}

// A conversion or an empty format is no part of the name, so {b!r} and {a:} repeat names already
// seen. Doubled braces name nothing, and " a " and "a" are two names. A malformed template throws
// here just as it does in str_format.
TEST(FormatFieldNamesTest, NamesOnceInFirstSeenOrder) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"{b}{a}{b!r}{a:}", {"b", "a"}},
      {"{{literal}} {x} }}", {"x"}},
      {"no fields", {}},
      {"{ a }-{a}", {" a ", "a"}},
  };
  for (const auto& [tmpl, names] : cases) EXPECT_EQ(format_field_names(tmpl), names) << tmpl;
  EXPECT_THROW(format_field_names("{a} }"), InvalidValueError);
}

class StrFormatRejectTest : public ::testing::TestWithParam<const char*> {};

TEST_P(StrFormatRejectTest, IsInvalidValue) {
  // Both a and b have values, so the rows that use these names are refused for their form and not
  // for a missing field.
  EXPECT_THROW(str_format(GetParam(), StrFields{{"a", "1"}, {"b", "2"}}), InvalidValueError) << GetParam();
}

// Some of these are valid in Python, such as {a!a}, {a:>3} and {0}, but this formatter takes named
// fields with !r, !s or an empty format only. Positions, attributes, indexes and nested fields are
// refused rather than passed through as text.
INSTANTIATE_TEST_SUITE_P(Templates, StrFormatRejectTest,
                         ::testing::Values("}", "{", "{a", "a } b", "{a!x}", "{a!a}", "{a!}", "{a!rx}", "{a:>3}",
                                           "{0}", "{}", "{!r}", "{a.b}", "{a[0]}", "{a{b}}", "{a:{b}}"));

TEST(StrFormatTest, SyntaxErrorsUsePythonMessages) {
  // Returns the error's message, or a marker when the template is accepted, so that a missing
  // error shows up as a plain text difference.
  auto message = [](const char* tmpl) {
    try {
      str_format(tmpl, StrFields{{"a", "1"}});
    } catch (const InvalidValueError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message("x}"), "Single '}' encountered in format string");
  EXPECT_EQ(message("x{"), "Single '{' encountered in format string");
  EXPECT_EQ(message("{a"), "expected '}' before end of string");
  EXPECT_EQ(message("{a!x}"), "Unknown conversion specifier x");
}

// ---- splitlines ---------------------------------------------------------------------------

struct LinesCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
  // The same lines with their breaks kept; joined together they give the input again.
  std::vector<std::string> with_ends;
  friend std::ostream& operator<<(std::ostream& os, const LinesCase& c) { return os << c.name; }
};

class SplitlinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(SplitlinesTest, MatchesPython) {
  EXPECT_EQ(splitlines(GetParam().input), GetParam().lines);
  EXPECT_EQ(splitlines(GetParam().input, true), GetParam().with_ends);
}

// A break ends a line and does not start another: "\n" is one empty line, and "a\nb\n" is two
// lines, not three. U+0085 counts only as the pair C2 85; a lone 85 byte is part of the line.
// Literals are split after a hex escape wherever the next letter would be taken as one more digit.
INSTANTIATE_TEST_SUITE_P(
    Separators, SplitlinesTest,
    ::testing::Values(
        LinesCase{"empty", "", {}, {}}, LinesCase{"only_newline", "\n", {""}, {"\n"}},
        LinesCase{"no_trailing_empty_line", "a\nb\n", {"a", "b"}, {"a\n", "b\n"}},
        LinesCase{"last_line_without_break", "a\nb", {"a", "b"}, {"a\n", "b"}},
        LinesCase{"empty_middle_line", "a\n\nb", {"a", "", "b"}, {"a\n", "\n", "b"}},
        LinesCase{"crlf_is_one_break", "a\r\nb\rc", {"a", "b", "c"}, {"a\r\n", "b\r", "c"}},
        LinesCase{"two_crlf", "\r\n\r\n", {"", ""}, {"\r\n", "\r\n"}},
        LinesCase{"all_other_separators",
                  "a\vb\fc\x1c" "d\x1d" "e\x1e" "f\xC2\x85g\xE2\x80\xA8h\xE2\x80\xA9i",
                  {"a", "b", "c", "d", "e", "f", "g", "h", "i"},
                  {"a\v", "b\f", "c\x1c", "d\x1d", "e\x1e", "f\xC2\x85", "g\xE2\x80\xA8", "h\xE2\x80\xA9", "i"}},
        LinesCase{"unit_separator_is_no_break", "x\x1fy", {"x\x1fy"}, {"x\x1fy"}},
        LinesCase{"nel_at_end", "a\xC2\x85", {"a"}, {"a\xC2\x85"}},
        LinesCase{"stray_continuation_byte_is_no_break", "a\x85" "b", {"a\x85" "b"}, {"a\x85" "b"}}));

// Long lines are scanned eight bytes at a time: each break, and each byte
// sequence that only looks like the start of one, at every offset of a word.
TEST(SplitlinesViews, EveryBreakAtEveryOffsetOfAWord) {
  const std::vector<std::string> breaks = {"\n", "\r", "\r\n", "\v", "\f", "\x1c", "\x1d", "\x1e",
                                           "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
  // Near misses of the real breaks: 1F follows the separator 1E, C2 A0 shares its first byte with
  // U+0085, and E2 80 99 shares two bytes with U+2028. A scan that stops at a lead byte must check
  // the rest and go on.
  const std::vector<std::string> no_breaks = {"\t", "\x1f", "\x01", "\xC2\xA0", "\xE2\x80\x99", "\xC3\xA9"};
  // Twenty bytes, so at least one whole eight-byte word without a break follows the first break at
  // each offset.
  const std::string tail = "0123456789abcdefghij";
  // Offsets 0 to 16 put the sequence at each position of two words and at the start of a third.
  for (std::size_t offset = 0; offset < 17; ++offset) {
    const std::string head(offset, 'x');
    for (const std::string& line_break : breaks) {
      const std::string text = head + line_break + tail + line_break + head;
      // At offset 0 the head is empty, so the text ends with the second break and there is no
      // third line, while the first line is empty.
      const std::vector<std::string> expected =
          offset == 0 ? std::vector<std::string>{"", tail} : std::vector<std::string>{head, tail, head};
      EXPECT_EQ(splitlines(text), expected) << offset << " " << ::testing::PrintToString(line_break);
      const std::vector<std::string_view> views = splitlines_views(text, true);
      // Stops the test here on a wrong count, because the next checks index the views.
      ASSERT_EQ(views.size(), expected.size());
      EXPECT_EQ(views[0], head + line_break);
      // Comparing addresses shows that the second line was not copied; such a view is valid only
      // as long as the text it points into.
      EXPECT_EQ(views[1].data(), text.data() + offset + line_break.size());  // a view into the text
    }
    for (const std::string& other : no_breaks) {
      const std::string text = head + other + tail;
      EXPECT_EQ(splitlines(text), std::vector<std::string>{text}) << offset << " " << ::testing::PrintToString(other);
    }
  }
}

// The breaks found in pieces are those of the whole text decoded with
// U+FFFD for bad bytes, wherever the pieces are cut: at every split in two
// and byte by byte.
TEST(LineBreakScanner, FindsInPiecesTheBreaksOfTheWholeDecodedText) {
  // The chosen texts make the scanner wait or start over. "\r\r\n\n" has breaks ending at 1, 3 and
  // 4. In E2 80 E2 80 A8 the first two bytes are a false start, and the real U+2028 begins at the
  // third. C2 followed by a newline must not swallow it. The last two texts end while a sequence
  // or a "\r\n" could still be completed.
  const std::vector<std::string> texts = {
      "a\r\nb\rc\nd",        "\r\r\n\n",          "x\xC2\x85y\xE2\x80\xA8z\xE2\x80\xA9",
      "\xE2\x80\xE2\x80\xA8", "\xC2\n\x85\xA8",      "\xF0\x9F\x98\x80\v\f\x1C\x1D\x1E\xFF\r",
      "no break at all",    "\xE2\x80",         "\r"};
  // Makes the callback that collects the reported ends. It holds the vector by reference, so the
  // vector has to outlive the calls; the offsets count from the start of all the text fed, not of
  // the current piece.
  const auto into = [](std::vector<std::uint64_t>& ends) { return [&ends](std::uint64_t at) { ends.push_back(at); }; };
  for (const std::string& text : texts) {
    // The ends of the lines that end in a break.
    std::vector<std::uint64_t> whole;
    const std::vector<std::string_view> with_ends = splitlines_views(text, true);
    const std::vector<std::string_view> without = splitlines_views(text, false);
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < with_ends.size(); ++i) {
      end += with_ends[i].size();
      // The two sizes differ only where a break was cut off, so a last line without one adds no
      // end. "a\r\nb\rc\nd" has lines of 3, 2, 2 and 1 bytes with their breaks, which gives 3, 5
      // and 7.
      if (with_ends[i].size() != without[i].size()) whole.push_back(end);
    }
    // Only the number of lines is compared, because U+FFFD takes three bytes and shifts the
    // offsets after each replacement.
    EXPECT_EQ(splitlines(replace_invalid_utf8(text)).size(), with_ends.size()) << ::testing::PrintToString(text);
    // The first and last cuts leave one piece empty, and the ones between fall inside "\r\n" and
    // inside multi-byte sequences too.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      std::vector<std::uint64_t> ends;
      LineBreakScanner two;
      two.feed(std::string_view(text).substr(0, cut), into(ends));
      two.feed(std::string_view(text).substr(cut), into(ends));
      // A "\r" at the end of a piece may still be half of "\r\n", so its line's end is not settled
      // until another byte arrives or finish() says that none will. Without this call the text
      // "\r" would report no end.
      two.finish(into(ends));
      EXPECT_EQ(ends, whole) << ::testing::PrintToString(text) << " cut at " << cut;
    }
    std::vector<std::uint64_t> ends;
    LineBreakScanner bytes;
    // The view covers a loop variable that is gone after the iteration, so the scanner has to
    // carry any unfinished sequence itself and cannot look back into earlier pieces.
    for (char byte : text) bytes.feed(std::string_view(&byte, 1), into(ends));
    bytes.finish(into(ends));
    EXPECT_EQ(ends, whole) << ::testing::PrintToString(text) << " byte by byte";
    // Counts the bytes fed, bad ones included.
    EXPECT_EQ(bytes.size(), text.size());
  }
}

// ---- strip ---------------------------------------------------------------------------------

struct StripCase {
  const char* name;
  std::string input;
  std::string both;
  std::string left;
  std::string right;
  friend std::ostream& operator<<(std::ostream& os, const StripCase& c) { return os << c.name; }
};

class StripTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripTest, UnicodeWhitespaceLikePython) {
  EXPECT_EQ(py_strip(GetParam().input), GetParam().both);
  EXPECT_EQ(py_lstrip(GetParam().input), GetParam().left);
  EXPECT_EQ(py_rstrip(GetParam().input), GetParam().right);
}

// Whitespace here is wider than the line breaks: 1F is stripped though splitlines does not break
// at it. U+200B is not whitespace and stays at both ends. An undecodable byte also counts as
// content, so stripping stops at FF.
INSTANTIATE_TEST_SUITE_P(
    Whitespace, StripTest,
    ::testing::Values(
        // U+00A0 and U+3000 in front, U+2028 at the end
        StripCase{"nbsp_ideographic_and_line_separator", "\xC2\xA0\xE3\x80\x80 x y\t\n\xE2\x80\xA8", "x y",
                  "x y\t\n\xE2\x80\xA8", "\xC2\xA0\xE3\x80\x80 x y"},
        StripCase{"zero_width_space_is_not_whitespace", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B",
                  "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
        StripCase{"information_separators_and_nel", "\x1c\x1f x \xC2\x85", "x", "x \xC2\x85", "\x1c\x1f x"},
        StripCase{"all_whitespace", " \t ", "", "", ""}, StripCase{"empty", "", "", "", ""},
        StripCase{"invalid_byte_is_kept", " \xFF ", "\xFF", "\xFF ", " \xFF"},
        // Ends of ASCII are looked at alone; a non-ASCII end has the text decoded.
        StripCase{"other_characters_inside_ascii_ends", "  é x é\t", "é x é", "é x é\t", "  é x é"},
        StripCase{"other_characters_at_the_ends", "\xC2\xA0é x\xC2\xA0 ", "é x", "é x\xC2\xA0 ", "\xC2\xA0é x"}));

TEST(StripViewTest, IsThePartOfTheTextThatStripKeeps) {
  const std::string text = " \t é x\xE3\x80\x80";
  const std::string_view kept = py_strip_view(text);
  EXPECT_EQ(kept, "é x");
  // The blank, tab and blank in front are three bytes, so the view starts at offset 3 of the
  // caller's text.
  EXPECT_EQ(kept.data(), text.data() + 3);
  EXPECT_EQ(py_strip_view(" \n "), "");
}

// The second argument is a set and not a prefix or suffix: "xxhixyx" loses x and y in whatever
// order they come, up to the first character outside the set.
TEST(StripCharsTest, RemovesCodePointsOfTheSet) {
  EXPECT_EQ(py_strip("xxhixyx", "xy"), "hi");
  EXPECT_EQ(py_strip("éaéé", "é"), "a");
  EXPECT_EQ(py_lstrip("ééab", "é"), "ab");
  EXPECT_EQ(py_rstrip("ab--", "-"), "ab");
  // "é" and "è" share their first byte; only whole code points count.
  EXPECT_EQ(py_strip("èaè", "é"), "èaè");
  // An empty set removes nothing; it does not fall back to whitespace.
  EXPECT_EQ(py_strip("  a  ", ""), "  a  ");
}

TEST(SplitTest, PiecesBetweenRunsOfUnicodeWhitespace) {
  // A run of blanks separates once, and blanks at the ends produce no empty pieces. The no-break
  // space C2 A0 separates as well, the comma does not.
  EXPECT_EQ(py_split("  a\tb\xC2\xA0" "c\n\n d,e  "), (std::vector<std::string>{"a", "b", "c", "d,e"}));
  EXPECT_EQ(py_split(" \t\n"), std::vector<std::string>{});
  // U+200B is no whitespace; a stray byte stays inside its piece.
  EXPECT_EQ(py_split("x\xE2\x80\x8By \xFFz"), (std::vector<std::string>{"x\xE2\x80\x8By", "\xFFz"}));
}

// ---- letter case ----------------------------------------------------------------------------

struct LowerCase {
  const char* name;
  std::string input;
  std::string expected;
  friend std::ostream& operator<<(std::ostream& os, const LowerCase& c) { return os << c.name; }
};

class LowerTest : public ::testing::TestWithParam<LowerCase> {};

TEST_P(LowerTest, MatchesPython) { EXPECT_EQ(py_lower(GetParam().input), GetParam().expected); }

// A capital sigma becomes ς only when a letter with case stands before it and none follows, so
// "déjàΣ" ends in ς but "日Σ" in σ, as 日 has no case. Text may grow: U+0130 is two bytes and its
// lower form three. The bad byte passes through while the letters around it are still lowered.
INSTANTIATE_TEST_SUITE_P(
    Texts, LowerTest,
    ::testing::Values(LowerCase{"ascii", "Fix LOGIN-404.c", "fix login-404.c"},
                      LowerCase{"other_scripts", "ÜBER Ошибка ΣΟΦΙΑ", "über ошибка σοφια"},
                      // One character becomes two: "i" and a combining dot above.
                      LowerCase{"dotted_capital_i", "\xC4\xB0", "i\xCC\x87"},
                      LowerCase{"final_sigma", "ΟΔΟΣ", "οδος"},
                      LowerCase{"invalid_byte_is_kept", "A\xFF" "B", "a\xFF" "b"},
                      // A blank or a line feed ends a sigma's context; a full stop or an
                      // apostrophe does not (both are case-ignorable).
                      LowerCase{"sigma_before_blank_and_line_feed", "ΟΔΟΣ ΣΟΦΙΑ\nΟΔΟΣ\nΑ", "οδος σοφια\nοδος\nα"},
                      LowerCase{"sigma_before_full_stop_and_apostrophe", "ΟΔΟΣ.Α ΑΣ'Β", "οδοσ.α ασ'β"},
                      LowerCase{"ascii_and_other_pieces", "Fix ΑΣ  LOGIN\nNext", "fix ας  login\nnext"},
                      // Long ASCII stretches go eight bytes at a time; "@", "[", "`" and "{"
                      // border the letters.
                      LowerCase{"long_ascii_stretches_around_other_pieces",
                                "ALPHA BETA GAMMA [@`{] ΟΔΟΣ\nZETA_ETA THETA IOTA KAPPA ÜBER LAMBDA",
                                "alpha beta gamma [@`{] οδος\nzeta_eta theta iota kappa über lambda"},
                      // Pieces whose other characters the mapping keeps go without ICU; a
                      // sigma keeps its context among them.
                      LowerCase{"pieces_whose_other_characters_stay",
                                "café NAÏVE 日本語 Straße ΟΔΟΣ déjàΣ 日Σ",
                                "café naïve 日本語 straße οδος déjàς 日σ"}),
    [](const auto& info) { return std::string(info.param.name); });

// The mapping can lengthen the text, since ß becomes SS, so it cannot be done letter for letter in
// place. The characters next to the ASCII letters, @, [, ` and {, must stay as they are.
TEST(UpperTest, MatchesPython) {
  EXPECT_EQ(py_upper("straße ÿ ok"), "STRASSE Ÿ OK");
  EXPECT_EQ(py_upper("alpha beta [@`{] gamma straße delta"), "ALPHA BETA [@`{] GAMMA STRASSE DELTA");
  EXPECT_EQ(py_upper("café naïve 日本語 straße"), "CAFÉ NAÏVE 日本語 STRASSE");
}

// ---- code points ----------------------------------------------------------------------------

TEST(CodePointsTest, CutNeverSplitsASequence) {
  // The four characters take 1, 2, 3 and 4 bytes, ten in all, so a cut counted in bytes would land
  // inside one of them.
  const std::string text = "aé日😀";
  EXPECT_EQ(code_point_count(text), 4u);
  // The index is the number of code points asked for; the last entry asks for five of four and
  // gets the whole text.
  const std::vector<std::string> prefixes = {"", "a", "aé", "aé日", "aé日😀", "aé日😀"};
  for (std::size_t n = 0; n < prefixes.size(); ++n) EXPECT_EQ(cut_code_points(text, n), prefixes[n]) << n;
  const std::vector<std::string> suffixes = {"", "😀", "日😀", "é日😀", "aé日😀", "aé日😀"};
  for (std::size_t n = 0; n < suffixes.size(); ++n) EXPECT_EQ(last_code_points(text, n), suffixes[n]) << n;
}

TEST(CodePointsTest, InvalidBytesCountOneEach) {
  EXPECT_EQ(code_point_count("a\xFF" "b"), 3u);
  // The bad byte is counted and kept, so a cut after two gives "a" and FF.
  EXPECT_EQ(cut_code_points("a\xFF" "b", 2), "a\xFF");
  EXPECT_EQ(code_point_count("\xE6\x97"), 2u);  // a three-byte sequence missing its last byte
  EXPECT_EQ(code_point_count(""), 0u);
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::size_t valid_prefix;  // bytes
  friend std::ostream& operator<<(std::ostream& os, const Utf8Case& c) { return os << c.name; }
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, Validity) {
  EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid);
  // For valid text the prefix is the whole length; otherwise it ends before the first bad
  // sequence, not inside it.
  EXPECT_EQ(valid_utf8_length(GetParam().bytes), GetParam().valid_prefix);
}

// The refused forms that look complete are C0 AF, an overlong "/", ED A0 80, the surrogate U+D800,
// and F4 90 80 80, which would be U+110000, one past the last code point. In the last row ten
// letters and the two bytes of é make 12, and the truncated sequence adds none. The s suffix keeps
// the NUL, so that row is three bytes long.
INSTANTIATE_TEST_SUITE_P(Bytes, Utf8Test,
                         ::testing::Values(Utf8Case{"ascii_with_nul", "a\0b"s, true, 3},
                                           Utf8Case{"multi_byte", "é日😀", true, 9}, Utf8Case{"empty", "", true, 0},
                                           Utf8Case{"lone_continuation", "\x80", false, 0},
                                           Utf8Case{"truncated", "\xE6\x97", false, 0},
                                           Utf8Case{"overlong_slash", "\xC0\xAF", false, 0},
                                           Utf8Case{"surrogate", "\xED\xA0\x80", false, 0},
                                           Utf8Case{"above_max", "\xF4\x90\x80\x80", false, 0},
                                           Utf8Case{"ff_byte", "ok\xFF", false, 2},
                                           Utf8Case{"long_ascii_then_truncated", "abcdefghijé\xE6\x97z", false, 12}));

struct IntCase {
  const char* text;
  // Empty both for text that is no integer and for a number that does not fit in long long.
  std::optional<long long> value;
  friend std::ostream& operator<<(std::ostream& os, const IntCase& c) { return os << '"' << c.text << '"'; }
};

class PyIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(PyIntTest, ReadsWhatIntReads) { EXPECT_EQ(py_int(GetParam().text), GetParam().value); }

// Blanks around the number, a sign and leading zeros are accepted, and an underscore only singly
// between two digits. The smallest value must be read although 2^63 does not fit as a positive
// long long, so negating after reading the digits as one would refuse it. It is written as min()
// because C++ would take the literal as a minus sign applied to an out-of-range number.
INSTANTIATE_TEST_SUITE_P(
    Texts, PyIntTest,
    ::testing::Values(IntCase{"8080", 8080}, IntCase{" 8080\n", 8080}, IntCase{"+7", 7}, IntCase{"-0", 0},
                      IntCase{"-42", -42}, IntCase{"1_000", 1000}, IntCase{"007", 7},
                      IntCase{"9223372036854775807", 9223372036854775807LL},
                      IntCase{"-9223372036854775808", std::numeric_limits<long long>::min()},
                      IntCase{"9223372036854775808", std::nullopt}, IntCase{"", std::nullopt},
                      IntCase{"-", std::nullopt}, IntCase{"1__0", std::nullopt}, IntCase{"_1", std::nullopt},
                      IntCase{"1_", std::nullopt}, IntCase{"1 2", std::nullopt}, IntCase{"0x10", std::nullopt},
                      IntCase{"80/tcp", std::nullopt}, IntCase{"1.0", std::nullopt}));

}  // namespace
}  // namespace rirorer::core
