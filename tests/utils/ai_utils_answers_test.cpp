// Completion markers, last-line and suffix tests, and the coloured compare
// of two file maps.
#include "utils/ai_utils_answers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "utils/ai_utils_answers_detail.hpp"

namespace rirorer::utils::ai_utils {
namespace {

// The escape sequences are written out here instead of being taken from the code under test, so a
// change of either colour there makes the compare tests fail.
const std::string kGreen = "\x1b[92m";
const std::string kRed = "\x1b[38;5;202m";
const std::string kReset = "\x1b[0m";

// Wraps one line without its break: the reset comes before the "\n" that the caller adds, so
// green("+x") + "\n" ends the colour before the line does.
std::string green(const std::string& line) { return kGreen + line + kReset; }
std::string red(const std::string& line) { return kRed + line + kReset; }

// The marker counts wherever it stands, even inside a word or on a line of its own, but both bars
// and the capitals are needed.
TEST(IsDone, FindsTheCaseSensitiveMarkerAnywhere) {
  EXPECT_TRUE(is_done("All good |DONE|"));
  EXPECT_TRUE(is_done("x|DONE|y"));
  EXPECT_TRUE(is_done("first\n|DONE|\nlast"));
  EXPECT_FALSE(is_done("|done|"));
  EXPECT_FALSE(is_done("DONE"));
  EXPECT_FALSE(is_done(""));
}

struct LastLineCase {
  std::string name;
  std::string text;
  std::string substring;
  bool contains;
};
// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// struct. A failed case is then reported by its name and not as a dump of bytes.
void PrintTo(const LastLineCase& c, std::ostream* os) { *os << c.name; }

class LastLineContains : public ::testing::TestWithParam<LastLineCase> {};

TEST_P(LastLineContains, LooksAtTheLastLineOnly) {
  EXPECT_EQ(last_line_contains(GetParam().text, GetParam().substring), GetParam().contains);
}

// A break ends a line and does not open a new one: "a\nb DONE\n" has the lines "a" and "b DONE",
// while "DONE\n\n" has "DONE" and "", and the empty last line holds no marker. Empty text has no
// line at all, so even the empty substring is not found there, though it is found in "x".
INSTANTIATE_TEST_SUITE_P(
    Table, LastLineContains,
    ::testing::Values(LastLineCase{"AFinalBreakAddsNoLine", "a\nb DONE\n", "DONE", true},
                      LastLineCase{"TheEmptyLineBetweenTwoBreaksIsLast", "DONE\n\n", "DONE", false},
                      LastLineCase{"CarriageReturnLineFeedIsOneBreak", "a\r\nDONE", "DONE", true},
                      LastLineCase{"EarlierLinesDoNotCount", "DONE\nnot yet", "DONE", false},
                      LastLineCase{"UnicodeLineSeparatorBreaks", "DONE\u2028later", "DONE", false},
                      LastLineCase{"EmptyTextHasNoLine", "", "", false},
                      LastLineCase{"EmptySubstringIsInEveryLine", "x", "", true}),
    [](const auto& info) { return info.param.name; });

TEST(SafeEndswith, IsFalseForNoTextAndASuffixTestOtherwise) {
  // No text is not the same as empty text: the empty suffix fits "" but not nullopt.
  EXPECT_FALSE(safe_endswith(std::nullopt, ""));
  EXPECT_FALSE(safe_endswith(std::nullopt, "c"));
  EXPECT_TRUE(safe_endswith("abc", ""));
  EXPECT_TRUE(safe_endswith("", ""));
  EXPECT_TRUE(safe_endswith("abc", "bc"));
  EXPECT_FALSE(safe_endswith("abc", "ab"));
}

struct ColoredCase {
  std::string name;
  std::string s1;
  std::string s2;
  std::string diff;
};
void PrintTo(const ColoredCase& c, std::ostream* os) { *os << c.name; }

class ColoredDiff : public ::testing::TestWithParam<ColoredCase> {};

TEST_P(ColoredDiff, ColoursAddedAndRemovedLines) {
  EXPECT_EQ(utils::detail::colored_diff(GetParam().s1, GetParam().s2), GetParam().diff);
}

// Both header lines end in a blank because no file name follows the marks. Hunk headers and
// context lines stay uncoloured, and the last line gets no break. A count of one is left out, so
// removing the single line "x" reads "-1 +0,0". Lines are compared without their breaks, which is
// why "a\r\nb" against "a\nb" gives an empty text.
INSTANTIATE_TEST_SUITE_P(
    Table, ColoredDiff,
    ::testing::Values(
        ColoredCase{"OneLineReplaced", "a\nb", "a\nc",
                    red("--- ") + "\n" + green("+++ ") + "\n@@ -1,2 +1,2 @@\n a\n" + red("-b") + "\n" + green("+c")},
        ColoredCase{"FromNothing", "", "x\ny",
                    red("--- ") + "\n" + green("+++ ") + "\n@@ -0,0 +1,2 @@\n" + green("+x") + "\n" + green("+y")},
        ColoredCase{"ToNothing", "x", "", red("--- ") + "\n" + green("+++ ") + "\n@@ -1 +0,0 @@\n" + red("-x")},
        ColoredCase{"OnlyLineBreaksDiffer", "a\r\nb", "a\nb", ""},
        ColoredCase{"OnlyAFinalBreakDiffers", "a\nb\n", "a\nb", ""}),
    [](const auto& info) { return info.param.name; });

TEST(Compare, EqualMapsWriteAndReturnNothing) {
  FilesDict f1;
  f1.set("a", "1\n");
  f1.set("b", "2");
  FilesDict f2;
  f2.set("b", "2");
  // The names go in the other way round than in f1, so equality here cannot depend on the order of
  // insertion.
  f2.set("a", "1\n");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(compare(f1, f2), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Both names differ, yet "b" is neither returned nor written, because "a" sorts first. A name
// missing from the first map is compared as empty text, hence "-0,0 +1".
TEST(Compare, ShowsTheFirstDifferingNameInCodePointOrderOnly) {
  FilesDict f1;
  f1.set("b", "x");
  FilesDict f2;
  f2.set("b", "y");
  f2.set("a", "1");
  const std::string a_diff = red("--- ") + "\n" + green("+++ ") + "\n@@ -0,0 +1 @@\n" + green("+1");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(compare(f1, f2), a_diff);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Changes to a:\n" + a_diff + "\n");
}

// A name found in one map alone is no difference while its text is empty: empty against missing
// gives no diff, so the search goes on to the next name.
TEST(Compare, OrdersByCodePointsAndPassesOverNamesThatGiveNoDiff) {
  FilesDict f1;
  f1.set("é", "old");
  f1.set("Z", "same");
  f1.set("only-old-and-empty", "");
  FilesDict f2;
  f2.set("é", "new");
  f2.set("Z", "same");
  f2.set("z", "");
  // "Z" < "only-old-and-empty" < "z" < "é": only "é" differs.
  ::testing::internal::CaptureStdout();
  const std::optional<std::string> diff = compare(f1, f2);
  const std::string written = ::testing::internal::GetCapturedStdout();
  // Stops the test here when there is no diff, since the lines below dereference it.
  ASSERT_TRUE(diff);
  EXPECT_EQ(*diff, utils::detail::colored_diff("old", "new"));
  EXPECT_EQ(written, "Changes to é:\n" + *diff + "\n");
}

}  // namespace
}  // namespace rirorer::utils::ai_utils
