/*
 * Checks two strategies that carry the edit between a search text and a replace text over to an
 * original text, one working on lines and one on characters. The helpers beneath them are checked
 * as well: moving patches into the original, decoding lines, padding and line diffs. Inputs travel
 * as a Texts value in the fixed order search, replace, original. An edit that finds no place comes
 * back as an empty optional, while text the line strategy cannot encode raises an AssertionError.
 */
#include "ai_v2/ai_tools/dmp_strategies.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>

#include "support/core/u32text.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

// Results are compared as UTF-8 so that a failed expectation prints readable text.
std::string dmp_utf8(std::u32string_view text) { return core::encode_utf8(text); }

// Gives the message of the AssertionError that the line strategy raises. The marker for no error
// has to differ from the empty string, because several tests expect an assertion whose message is
// empty. Exceptions of other types pass through and fail the test.
std::string assertion_message(const Texts& texts) {
  try {
    dmp_lines_apply(texts);
  } catch (const AssertionError& error) {
    return error.what();
  }
  return "<no assertion>";
}

TEST(DmpLinesApplyTest, AssertionMessages) {
  // The message is the offending text itself, whichever of the three positions it holds. An empty
  // text also counts as lacking its final line feed, which gives the empty message in the second
  // check, and a closing carriage return does not replace the line feed in the third.
  EXPECT_EQ(assertion_message({U"no final line feed", U"x\n", U"y"}), "no final line feed");
  EXPECT_EQ(assertion_message({U"a\n", U"", U"a\n"}), "");
  EXPECT_EQ(assertion_message({U"a\n", U"b\n", U"ends badly\r"}), "ends badly\r");
}

TEST(DmpLinesApplyTest, BoundariesOtherThanLineFeedsCannotBeEncoded) {
  // Each original ends in a line feed, so the final line feed check passes and a different
  // assertion fires. Its empty message tells the two apart, since the first check would have
  // quoted the text.
  for (const std::u32string original : {U"a\fb\n", U"a\vb\n", U"a\rb\n", U"a\u2028b\n"}) {
    EXPECT_EQ(assertion_message({U"a\n", U"b\n", original}), "") << dmp_utf8(original);
  }
}

struct LinesCase {
  const char* name;
  Texts texts;
  // No value means that the edit must find no place, which differs from an expected empty text.
  std::optional<std::u32string> expected;
  friend std::ostream& operator<<(std::ostream& os, const LinesCase& c) { return os << c.name; }
};

class DmpLinesApplyTable : public ::testing::TestWithParam<LinesCase> {};

TEST_P(DmpLinesApplyTable, PlacesByLines) {
  const LinesCase& c = GetParam();
  const std::optional<std::u32string> result = dmp_lines_apply(c.texts);
  // Has to stop the test on a mismatch, because the branch below dereferences the expected value
  // whenever there is a result.
  ASSERT_EQ(result.has_value(), c.expected.has_value());
  if (result) {
    EXPECT_EQ(dmp_utf8(*result), dmp_utf8(*c.expected));
  }
  EXPECT_EQ(dmp_lines_apply(c.texts, false), result);  // the flag changes nothing
}

// In crlf_lines the original has one extra line in front, so the edit of the second search line
// lands on the third line of the original. In no_patches search and replace are equal, so the
// original comes back although it does not contain the search text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DmpLinesApplyTable,
    ::testing::Values(
        LinesCase{"crlf_lines", {U"a\r\nb\r\n", U"a\r\nc\r\n", U"x\r\na\r\nb\r\n"}, U"x\r\na\r\nc\r\n"},
        LinesCase{"no_patches", {U"same\n", U"same\n", U"other\ntext\n"}, U"other\ntext\n"},
        LinesCase{"block_further_down",
                  {U"def f():\n    a = 1\n    b = 2\n    return a\n", U"def f():\n    a = 1\n    b = 3\n    return a\n",
                   U"import x\n\ndef f():\n    a = 1\n    b = 2\n    return a\n\nf()\n"},
                  U"import x\n\ndef f():\n    a = 1\n    b = 3\n    return a\n\nf()\n"},
        // One line of context differs and the pattern is three lines: a
        // third wrong is far above the threshold of 0.1.
        LinesCase{"context_line_differs",
                  {U"def f():\n    a = 1\n    b = 2\n    return a\n", U"def f():\n    a = 1\n    b = 3\n    return a\n",
                   U"import x\n\ndef f():\n    a = 1\n    b = 2\n    return a + b\n"},
                  std::nullopt},
        LinesCase{"nothing_alike", {U"alpha\nbeta\n", U"alpha\ngamma\n", U"one\ntwo\nthree\n"}, std::nullopt}));

TEST(DmpApplyTest, PlacesCharacterEditsWithAndWithoutRemapping) {
  // The search text occurs literally inside the original, at offset 10 + 11 + 2 = 23 after two
  // lines and the indentation. Both modes must therefore reach the same result.
  const Texts texts{U"int total = 0;\n", U"long total = 0;\n",
                    U"// header\nvoid f() {\n  int total = 0;\n  use(total);\n}\n"};
  const std::u32string expected = U"// header\nvoid f() {\n  long total = 0;\n  use(total);\n}\n";
  EXPECT_EQ(dmp_utf8(dmp_apply(texts).value_or(U"<none>")), dmp_utf8(expected));
  EXPECT_EQ(dmp_utf8(dmp_apply(texts, false).value_or(U"<none>")), dmp_utf8(expected));
}

TEST(DmpApplyTest, RemappedPatchesLandWhereTheSearchTextIsNotLiteral) {
  // The original has two spaces after int, so the search text as a whole does not occur in it.
  // Only the changed word is replaced and the extra space survives in the result.
  const Texts texts{U"  int total = 0;\n  use(total);\n", U"  long total = 0;\n  use(total);\n",
                    U"// header\nvoid f() {\n  int  total = 0;\n  use(total);\n}\n"};
  EXPECT_EQ(dmp_utf8(dmp_apply(texts).value_or(U"<none>")),
            "// header\nvoid f() {\n  long  total = 0;\n  use(total);\n}\n");
}

TEST(DmpApplyTest, WithoutRemappingPatchesStartAtSearchPositionsAndReachFar) {
  // The patch expects its text at 0; Match_Distance 100000 still finds it
  // 3000 characters on.
  const std::u32string prefix(3000, U'.');
  // In the library's scoring the distance costs 3000 / 100000 = 0.03. With the library's default
  // distance of 1000 the same offset would cost 3 and the match would be rejected.
  const Texts texts{U"abcdefgh", U"abcXefgh", prefix + U"abcdefgh"};
  EXPECT_EQ(dmp_apply(texts, false), prefix + U"abcXefgh");
}

TEST(DmpApplyTest, NoPatchesLeaveTheOriginal) {
  // The original comes back even though the search text is nowhere in it, because equal search and
  // replace texts leave nothing to place.
  EXPECT_EQ(dmp_apply({U"same", U"same", U"original"}), U"original");
}

TEST(DmpApplyTest, AnUnplaceablePatchGivesNothing) {
  // Not one character of the pattern occurs; only the padding matches.
  const Texts texts{U"The quick brown fox", U"The slow brown fox", U"0123456789012345678901234567890123456789"};
  // A patch that fails must give no value at all, not the original unchanged, or a caller would
  // take the edit as done.
  EXPECT_EQ(dmp_apply(texts, false), std::nullopt);
}

TEST(MapPatchesTest, MovesPositionsIntoTheOriginal) {
  const Texts texts{U"abcdef", U"abXdef", U"0123456789abcdef"};
  dmp::diff_match_patch engine;
  // Built from the search text alone, so the positions in the patch count from the start of that
  // text and know nothing of the original.
  dmp::Patches patches = engine.patch_make(texts[0], engine.diff_main(texts[0], texts[1], false));
  ASSERT_EQ(patches.size(), 1u);
  // Copied before the call, because map_patches changes the patches in place.
  const std::int64_t start = patches[0].start1;
  ::testing::internal::CaptureStdout();
  dmp::Patches& same = map_patches(texts, patches, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // The returned reference is the caller's own list, so a caller must not expect its patches to
  // keep their old positions.
  EXPECT_EQ(&same, &patches);
  // The search text begins after the ten digits of the original, so both starts move by 10.
  EXPECT_EQ(patches[0].start1, start + 10);
  EXPECT_EQ(patches[0].start2, start + 10);
}

TEST(MapPatchesTest, DebugWritesTheHtmlViewAndPrintsThePositions) {
  rirorer::testing::TempDir folder;
  const Texts texts{U"abcdef", U"abXdef", U"0123456789abcdef"};
  dmp::diff_match_patch engine;
  dmp::Patches patches = engine.patch_make(texts[0], engine.diff_main(texts[0], texts[1], false));
  ::testing::internal::CaptureStdout();
  map_patches(texts, patches, true, folder.path());
  // The first two numbers match the lengths of the search text and the original, 6 and 16. The
  // quoted lines show the text at the patch's old position 0 and at its new position 10, followed
  // by the diffs of the patch.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "6\n16\n\n0 'abcdef'\n10 'abcdef'\n[(0, 'ab'), (-1, 'c'), (1, 'X'), (0, 'def')]\n\n");
  // The page shows the diff from search text to original, not the edit: ten inserted digits, then
  // the shared text.
  EXPECT_EQ(folder.read("tmp.html"),
            "<ins style=\"background:#e6ffe6;\">0123456789</ins><span>abcdef</span>");
}

TEST(LinesToCharsTest, RoundTripAndBadIndex) {
  // The repeated line checks that one array entry can serve two places, and the last line checks
  // that no line feed is added on the way back.
  const std::u32string text = U"one\ntwo\none\nlast";
  dmp::diff_match_patch engine;
  const dmp::LinesToChars encoded = engine.diff_linesToChars(text, U"");
  EXPECT_EQ(lines_to_chars(encoded.chars1, encoded.lineArray), text);
  EXPECT_EQ(lines_to_chars(U"", encoded.lineArray), U"");
  // Index 99 lies far beyond the array of this short text. It must raise an error instead of
  // dropping the line.
  EXPECT_THROW(lines_to_chars(std::u32string(1, char32_t{99}), encoded.lineArray), IndexError);
}

TEST(LinePadTest, FenceOnAndOff) {
  // Texts with line feeds of their own must survive, so unpadding has to remove a fixed number of
  // characters and cannot strip every line feed at the ends.
  for (const std::u32string text : {U"", U"x", U"\n", U"a\nb\n"}) {
    EXPECT_EQ(line_unpad(line_pad(text)), text) << dmp_utf8(text);
  }
  // One character plus 200 characters of padding in all.
  EXPECT_EQ(line_pad(U"x").size(), 201u);
  EXPECT_EQ(line_unpad(U""), std::nullopt);
  // Shorter than the full padding, yet made up of line feeds only, so it yields an empty text and
  // not a missing one. The next two checks show that a foreign character at either end is refused.
  EXPECT_EQ(line_unpad(std::u32string(150, U'\n')), U"");
  EXPECT_EQ(line_unpad(U"x" + std::u32string(250, U'\n')), std::nullopt);
  EXPECT_EQ(line_unpad(std::u32string(250, U'\n') + U"x"), std::nullopt);
}

// The expected lines carry a leading space, minus or plus for kept, removed and added, followed by
// the line with its own ending.
struct DiffLinesCase {
  const char* name;
  std::u32string search;
  std::u32string replace;
  std::vector<std::u32string> expected;
  friend std::ostream& operator<<(std::ostream& os, const DiffLinesCase& c) { return os << c.name; }
};

class DiffLinesTest : public ::testing::TestWithParam<DiffLinesCase> {};

TEST_P(DiffLinesTest, MarksEachLine) {
  EXPECT_EQ(diff_lines(GetParam().search, GetParam().replace), GetParam().expected);
}

// A line without a final line feed stays without one, as in "-b" and "+c". A lone carriage return
// ends a line here, so "a\rb\n" becomes two added lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffLinesTest,
    ::testing::Values(
        DiffLinesCase{"equal", U"a\nb\n", U"a\nb\n", {U" a\n", U" b\n"}},
        DiffLinesCase{"empty", U"", U"", {}},
        DiffLinesCase{"unterminated_last_line", U"a\nb", U"a\nc", {U" a\n", U"-b", U"+c"}},
        DiffLinesCase{"lone_cr_splits_into_two_marked_lines", U"x\n", U"a\rb\n", {U"-x\n", U"+a\r", U"+b\n"}},
        DiffLinesCase{"change_in_the_middle", U"a\nb\nc\n", U"a\nB\nc\n", {U" a\n", U"-b\n", U"+B\n", U" c\n"}}));

TEST(DmpStrategiesTest, TheLineStrategyThroughTheEngine) {
  const std::vector<StrategyRow> strategies{{dmp_lines_apply_strategy(), all_preprocs()}};
  // The search text starts with two blank lines that the original lacks, so it does not occur
  // there literally. The engine must still change just the y line and keep the def line.
  const Texts texts{U"\n\n    x = 1\n    y = 2\n", U"    x = 1\n    y = 3\n", U"def f():\n    x = 1\n    y = 2\n"};
  EXPECT_EQ(dmp_utf8(flexible_search_and_replace(texts, strategies).value_or(U"<none>")), "def f():\n    x = 1\n    y = 3\n");
  EXPECT_EQ(dmp_lines_apply_strategy().name, "dmp_lines_apply");
  EXPECT_EQ(dmp_apply_strategy().name, "dmp_apply");
}

}  // namespace
}  // namespace rirorer::ai_v2::ai_tools
