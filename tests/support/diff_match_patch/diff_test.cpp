/*
 * Checks the diff engine from the raw diff through line mode and the clean-ups to the functions
 * that read a finished diff. Most expectations are written in a compact notation, where
 * "-[a]+[b]=[c]" is a deletion, an insertion and an equality; show() turns a diff list into it and
 * parse() reads it back, so a clean-up case goes parse, clean up in place, show, compare. Tests of
 * raw diffs also rebuild both source texts, since a diff that loses either one is wrong however
 * short it is. Time limits are tested on a fake clock that moves only when told to.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "support/core/u32text.hpp"
#include "support/diff_match_patch/diff_match_patch.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"

namespace rirorer::dmp {
namespace {

// Writes each diff as its mark and its text in brackets, in UTF-8 and in list order, so that a
// failed comparison prints something readable.
std::string show(const Diffs& diffs) {
  std::string out;
  for (const Diff& d : diffs) {
    out += d.op == DIFF_DELETE ? "-" : d.op == DIFF_INSERT ? "+" : "=";
    out += "[" + core::encode_utf8(d.text) + "]";
  }
  return out;
}

Diffs parse(const std::string& shown) {
  // The inverse of show(), for writing expectations compactly.
  Diffs diffs;
  std::size_t i = 0;
  while (i < shown.size()) {
    const char mark = shown[i];
    // The search starts past the mark and the opening bracket, and the text ends at the first
    // closing one, so a shown text must not hold "]" itself. For "-[ab]" at i = 0, close is 4, two
    // characters are taken from place 2, and the next piece starts at 5. "=[]" gives a piece with
    // empty text, which one clean-up case relies on.
    const std::size_t close = shown.find(']', i + 2);
    const std::u32string text = core::decode_utf8(shown.substr(i + 2, close - i - 2));
    diffs.push_back({mark == '-' ? DIFF_DELETE : mark == '+' ? DIFF_INSERT : DIFF_EQUAL, text});
    i = close + 1;
  }
  return diffs;
}

// The stream operator makes a failing case print as its name instead of as its texts.
struct DiffCase {
  const char* name;
  std::u32string text1;
  std::u32string text2;
  std::string expected;
  friend std::ostream& operator<<(std::ostream& os, const DiffCase& c) { return os << c.name; }
};

class DiffMainTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffMainTest, GivesTheMinimalDiff) {
  diff_match_patch dmp;
  dmp.Diff_Timeout = 0;  // no time limit: the minimal diff, no half-match
  const Diffs diffs = dmp.diff_main(GetParam().text1, GetParam().text2, false);
  EXPECT_EQ(show(diffs), GetParam().expected);
  // The diff must also lead back to both inputs: equalities and deletions spell text1, equalities
  // and insertions text2.
  EXPECT_EQ(diff_match_patch::diff_text1(diffs), GetParam().text1);
  EXPECT_EQ(diff_match_patch::diff_text2(diffs), GetParam().text2);
}

// In "bisect_interleaves" only the "a" of "cat" and "map" is common, so the least is two
// characters deleted and two inserted. The two emoji share their first UTF-16 unit; as char32_t
// each is one element, so the edit must replace it whole and not cut inside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffMainTest,
    ::testing::Values(DiffCase{"both_empty", U"", U"", ""}, DiffCase{"equal", U"abc", U"abc", "=[abc]"},
                      DiffCase{"insertion_inside", U"abc", U"ab123c", "=[ab]+[123]=[c]"},
                      DiffCase{"deletion_inside", U"a123bc", U"abc", "=[a]-[123]=[bc]"},
                      DiffCase{"two_insertions", U"abc", U"a123b456c", "=[a]+[123]=[b]+[456]=[c]"},
                      DiffCase{"nothing_common", U"a", U"b", "-[a]+[b]"},
                      DiffCase{"shorter_inside_longer", U"xaby", U"ab", "-[x]=[ab]-[y]"},
                      DiffCase{"code_points_beyond_bmp", U"a\U0001F600b", U"a\U0001F601b",
                               "=[a]-[\U0001F600]+[\U0001F601]=[b]"},
                      DiffCase{"bisect_interleaves", U"cat", U"map", "-[c]+[m]=[a]-[t]+[p]"}));

TEST(DiffMainTest, HalfMatchSplitsAroundALongCommonMiddleOnlyWithATimeLimit) {
  diff_match_patch dmp;
  dmp.Diff_Timeout = 1;
  // The common middle "1234567890" is half of each text.
  const auto hm = dmp.diff_halfMatch(U"1234567890abcdefghij", U"a1234567890b");
  // The five parts are what stands before and after the middle in the first text, the same for the
  // second, then the middle itself. It has 10 characters, just half of the longer text's 20, which
  // is enough.
  ASSERT_TRUE(hm);
  EXPECT_EQ(*hm, (HalfMatch{U"", U"abcdefghij", U"a", U"b", U"1234567890"}));
  EXPECT_FALSE(dmp.diff_halfMatch(U"1234567890", U"abcdef"));  // too short to be half
  dmp.Diff_Timeout = 0;
  EXPECT_FALSE(dmp.diff_halfMatch(U"1234567890abcdefghij", U"a1234567890b"));
}

TEST(DiffMainTest, ADeadlineAlreadyPassedGivesTheTrivialDiffAndSaysSo) {
  testing::FakeClock clock;
  clock.advance(std::chrono::seconds(10));
  diff_match_patch dmp(clock);
  EXPECT_FALSE(dmp.deadline_reached());
  const auto deadline = clock.monotonic() - std::chrono::seconds(1);
  // With time left these texts give "-[c]+[m]=[a]-[t]+[p]"; past the deadline the search gives up
  // and returns the whole of one text deleted and the whole of the other inserted. That is still a
  // valid diff, so deadline_reached() is the way to tell it from a full result.
  EXPECT_EQ(show(dmp.diff_bisect(U"cat", U"map", deadline)), "-[cat]+[map]");
  EXPECT_TRUE(dmp.deadline_reached());
}

TEST(DiffMainTest, AClockThatStandsStillNeverCutsADiffShort) {
  testing::FakeClock clock;
  diff_match_patch dmp(clock);
  // The limit is one second on the injected clock, not on real time, so a slow machine cannot
  // change the result.
  dmp.Diff_Timeout = 1;
  EXPECT_EQ(show(dmp.diff_main(U"cat", U"map", false)), "-[c]+[m]=[a]-[t]+[p]");
  EXPECT_FALSE(dmp.deadline_reached());
}

TEST(DiffMainTest, LineModeGivesAValidDiffOfLongTexts) {
  std::u32string a;
  std::u32string b;
  for (int i = 0; i < 40; ++i) {
    a += U"line " + std::u32string(1, static_cast<char32_t>(U'a' + i % 26)) + U"\n";
    // Six of the 40 lines differ (i = 3, 10, 17, 24, 31 and 38), and the letters start over after
    // 26 lines, so some lines occur twice. Line mode need not find the shortest diff, hence only
    // the two texts are checked.
    b += (i % 7 == 3 ? U"changed " : U"line ") + std::u32string(1, static_cast<char32_t>(U'a' + i % 26)) + U"\n";
  }
  diff_match_patch dmp;
  const Diffs diffs = dmp.diff_main(a, b, true);
  EXPECT_EQ(diff_match_patch::diff_text1(diffs), a);
  EXPECT_EQ(diff_match_patch::diff_text2(diffs), b);
}

TEST(CommonPartsTest, PrefixSuffixAndOverlap) {
  EXPECT_EQ(diff_match_patch::diff_commonPrefix(U"abc", U"xyz"), 0u);
  EXPECT_EQ(diff_match_patch::diff_commonPrefix(U"1234abcdef", U"1234xyz"), 4u);
  EXPECT_EQ(diff_match_patch::diff_commonPrefix(U"1234", U"1234xyz"), 4u);
  EXPECT_EQ(diff_match_patch::diff_commonSuffix(U"abcdef1234", U"xyz1234"), 4u);
  EXPECT_EQ(diff_match_patch::diff_commonOverlap(U"", U"abcd"), 0u);
  EXPECT_EQ(diff_match_patch::diff_commonOverlap(U"abc", U"abcd"), 3u);
  EXPECT_EQ(diff_match_patch::diff_commonOverlap(U"123456", U"abcd"), 0u);
  // The overlap is the longest end of the first text that is also a start of the second, here
  // "xxx".
  EXPECT_EQ(diff_match_patch::diff_commonOverlap(U"123456xxx", U"xxxabcd"), 3u);
  // The ligature is one code point of its own and does not equal "f" followed by "i"; the
  // comparison does no Unicode normalization.
  EXPECT_EQ(diff_match_patch::diff_commonOverlap(U"fi", U"\ufb01i"), 0u);
}

TEST(LinesToCharsTest, EncodesEachDistinctLineOnceAndDecodesBack) {
  diff_match_patch dmp;
  const LinesToChars encoded = dmp.diff_linesToChars(U"alpha\nbeta\nalpha\n", U"beta\nalpha\nbeta\n");
  // Each character is an index into lineArray, whose place 0 holds an empty line so that real
  // lines count from 1. Both texts share the table: "alpha" is 1 and "beta" 2 in either one.
  EXPECT_EQ(encoded.chars1, (std::u32string{1, 2, 1}));
  EXPECT_EQ(encoded.chars2, (std::u32string{2, 1, 2}));
  EXPECT_EQ(encoded.lineArray, (std::vector<std::u32string>{U"", U"alpha\n", U"beta\n"}));
  // The same encoding with the lines as views into the texts.
  const std::u32string text1 = U"alpha\nbeta\nalpha\n";
  const LineViewsToChars views = dmp.diff_linesToViews(text1, U"beta\nalpha\nbeta\n");
  EXPECT_EQ(views.chars1, encoded.chars1);
  EXPECT_EQ(views.chars2, encoded.chars2);
  EXPECT_EQ(views.lineArray, (std::vector<std::u32string_view>{U"", U"alpha\n", U"beta\n"}));
  // The view points at text1's own characters, not at a copy, so text1 must outlive the views.
  EXPECT_EQ(views.lineArray[1].data(), text1.data());
  // A last line without its line feed is a line of its own.
  const LinesToChars open_end = dmp.diff_linesToChars(U"a\nb", U"a\nb\n");
  EXPECT_EQ(open_end.chars1, (std::u32string{1, 2}));
  EXPECT_EQ(open_end.chars2, (std::u32string{1, 3}));
  // "b" and "b\n" are different lines, hence 2 and 3. Decoding replaces each index with its line,
  // in place.
  Diffs diffs = {{DIFF_EQUAL, {1}}, {DIFF_DELETE, {2}}, {DIFF_INSERT, {3}}};
  dmp.diff_charsToLines(diffs, open_end.lineArray);
  EXPECT_EQ(show(diffs), "=[a\n]-[b]+[b\n]");
}

TEST(LinesToCharsTest, MoreLinesThanCodePointsStillEncode) {
  // Above 1,114,111 distinct lines the rest of the text becomes one line;
  // with fewer the mapping is one element per line.
  std::u32string text;
  for (int i = 0; i < 300; ++i) text += core::decode_utf8(std::to_string(i)) + U"\n";
  diff_match_patch dmp;
  const LinesToChars encoded = dmp.diff_linesToChars(text, U"");
  EXPECT_EQ(encoded.chars1.size(), 300u);
  // One more than the 300 lines, for the empty entry at place 0.
  EXPECT_EQ(encoded.lineArray.size(), 301u);
  std::u32string decoded;
  for (char32_t c : encoded.chars1) decoded += encoded.lineArray[c];
  EXPECT_EQ(decoded, text);
}

TEST(LinesToCharsTest, TheFirstTextTakesAtMost666666Lines) {
  // Past the cap the rest of the first text is one line, so that the second
  // text still has code points left for its own lines.
  std::u32string text;
  for (int i = 0; i < 666670; ++i) {
    for (char c : std::to_string(i)) text += static_cast<char32_t>(c);
    text += U'\n';
  }
  diff_match_patch dmp;
  const LinesToChars encoded = dmp.diff_linesToChars(text, U"0\nnew\n");
  // Lines "0" to "666664" take one element each, 666665 in all; the last element stands for the
  // five lines left over. The second text's "0" is found again as 1, its "new" gets the next free
  // number, 666667, and with the empty entry the table has 666668.
  EXPECT_EQ(encoded.chars1.size(), 666666u);
  EXPECT_EQ(encoded.lineArray[666666], U"666665\n666666\n666667\n666668\n666669\n");
  EXPECT_EQ(encoded.chars2, (std::u32string{1, 666667}));
  EXPECT_EQ(encoded.lineArray.size(), 666668u);
}

struct CleanupCase {
  const char* name;
  std::string input;
  std::string expected;
  friend std::ostream& operator<<(std::ostream& os, const CleanupCase& c) { return os << c.name; }
};

class CleanupMergeTest : public ::testing::TestWithParam<CleanupCase> {};

TEST_P(CleanupMergeTest, Merges) {
  diff_match_patch dmp;
  Diffs diffs = parse(GetParam().input);
  dmp.diff_cleanupMerge(diffs);
  EXPECT_EQ(show(diffs), GetParam().expected);
}

// In "common_prefix_and_suffix_factored" the edits first gather into the deletion "adc" and the
// insertion "abc"; the shared "a" and "c" then become equalities around "d" and "b". An edit
// slides when it ends or begins with the neighbouring equality: "a", +"ba", "c" and +"ab", "ac"
// both spell "abac", the second with one equality fewer.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanupMergeTest,
    ::testing::Values(CleanupCase{"nothing", "", ""}, CleanupCase{"no_change", "=[a]-[b]+[c]", "=[a]-[b]+[c]"},
                      CleanupCase{"equalities_join", "=[a]=[b]=[c]", "=[abc]"},
                      CleanupCase{"deletions_join", "-[a]-[b]-[c]", "-[abc]"},
                      CleanupCase{"interleaved_edits_group", "-[a]+[b]-[c]+[d]=[e]=[f]", "-[ac]+[bd]=[ef]"},
                      CleanupCase{"common_prefix_and_suffix_factored", "-[a]+[abc]-[dc]", "=[a]-[d]+[b]=[c]"},
                      CleanupCase{"slide_edit_left", "=[a]+[ba]=[c]", "+[ab]=[ac]"},
                      CleanupCase{"slide_edit_right", "=[c]+[ab]=[a]", "=[ca]+[ba]"},
                      CleanupCase{"slide_twice", "=[a]-[b]=[c]-[ac]=[x]", "-[abc]=[acx]"},
                      CleanupCase{"empty_pieces_vanish", "=[]+[a]=[b]", "+[a]=[b]"}));

class CleanupSemanticTest : public ::testing::TestWithParam<CleanupCase> {};

TEST_P(CleanupSemanticTest, Tidies) {
  diff_match_patch dmp;
  Diffs diffs = parse(GetParam().input);
  dmp.diff_cleanupSemantic(diffs);
  EXPECT_EQ(show(diffs), GetParam().expected);
}

// An equality goes when it is no longer than the edits on each side of it: "b" is 1 against 1 and
// 1, while "12" is 2 against the 1 of "e" and stays. An overlap is split out when it is at least
// half of either edit: 3 of 6 is enough, 2 of 5 is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanupSemanticTest,
    ::testing::Values(CleanupCase{"nothing", "", ""},
                      CleanupCase{"long_equality_kept", "-[ab]+[cd]=[12]-[e]", "-[ab]+[cd]=[12]-[e]"},
                      CleanupCase{"short_equality_absorbed", "-[a]=[b]-[c]", "-[abc]+[b]"},
                      CleanupCase{"overlap_becomes_equality", "-[abcxxx]+[xxxdef]", "-[abc]=[xxx]+[def]"},
                      CleanupCase{"reverse_overlap", "-[xxxabc]+[defxxx]", "+[def]=[xxx]-[abc]"},
                      CleanupCase{"small_overlap_left", "-[abcxx]+[xxdef]", "-[abcxx]+[xxdef]"}));

class CleanupLosslessTest : public ::testing::TestWithParam<CleanupCase> {};

TEST_P(CleanupLosslessTest, AlignsEditsToBoundaries) {
  diff_match_patch dmp;
  Diffs diffs = parse(GetParam().input);
  dmp.diff_cleanupSemanticLossless(diffs);
  EXPECT_EQ(show(diffs), GetParam().expected);
}

// These shifts change neither text; they only move an edit along characters that repeat, to where
// it starts and ends at a word, a line or the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanupLosslessTest,
    ::testing::Values(CleanupCase{"word_boundary", "=[The c]+[ow and the c]=[at.]", "=[The ]+[cow and the ]=[cat.]"},
                      CleanupCase{"line_break", "=[AAA\r\n\r\nBBB]+[ DDD\r\n\r\nBBB]=[ EEE]",
                                  "=[AAA\r\n\r\n]+[BBB DDD\r\n\r\n]=[BBB EEE]"},
                      CleanupCase{"edge_of_text", "=[a]-[a]=[ax]", "-[a]=[aax]"}));

TEST(CleanupEfficiencyTest, ShortEqualitiesBetweenEditsGo) {
  diff_match_patch dmp;
  Diffs kept = parse("-[ab]+[12]=[wxyz]-[cd]+[34]");
  dmp.diff_cleanupEfficiency(kept);
  EXPECT_EQ(show(kept), "-[ab]+[12]=[wxyz]-[cd]+[34]");
  Diffs four_edits = parse("-[ab]+[12]=[xyz]-[cd]+[34]");
  dmp.diff_cleanupEfficiency(four_edits);
  EXPECT_EQ(show(four_edits), "-[abxyzcd]+[12xyz34]");
  // With edits on only three of the four places around it, an equality has to be shorter still to
  // go; "x" has one character.
  Diffs three_edits = parse("+[12]=[x]-[cd]+[34]");
  dmp.diff_cleanupEfficiency(three_edits);
  EXPECT_EQ(show(three_edits), "-[xcd]+[12x34]");
  // The same input as the first one: four characters are kept at the default cost but are too few
  // at 5.
  dmp.Diff_EditCost = 5;
  Diffs costly = parse("-[ab]+[12]=[wxyz]-[cd]+[34]");
  dmp.diff_cleanupEfficiency(costly);
  EXPECT_EQ(show(costly), "-[abwxyzcd]+[12wxyz34]");
}

TEST(DiffTextTest, XIndexLevenshteinAndHtml) {
  const Diffs diffs = parse("-[a]+[1234]=[xyz]");
  // Place 2 of "axyz" is the "y", which stands at 5 in "1234xyz". A place inside a deletion maps
  // to where the deletion happened, and without diffs the place is unchanged.
  EXPECT_EQ(diff_match_patch::diff_xIndex(diffs, 2), 5);
  EXPECT_EQ(diff_match_patch::diff_xIndex(parse("=[a]-[1234]=[xyz]"), 3), 1);  // inside the deletion
  EXPECT_EQ(diff_match_patch::diff_xIndex({}, 3), 3);
  // A deletion and an insertion side by side count as substitutions, so the longer one decides:
  // max(3, 4) = 4. An equality between them ends the group, and the two add up to 7.
  EXPECT_EQ(diff_match_patch::diff_levenshtein(parse("-[abc]+[1234]=[xyz]")), 4);
  EXPECT_EQ(diff_match_patch::diff_levenshtein(parse("=[xyz]-[abc]+[1234]")), 4);
  EXPECT_EQ(diff_match_patch::diff_levenshtein(parse("-[abc]=[xyz]+[1234]")), 7);
  EXPECT_EQ(core::encode_utf8(diff_match_patch::diff_prettyHtml(parse("=[a\n]-[<B>b</B>]+[c&d]"))),
            "<span>a&para;<br></span><del style=\"background:#ffe6e6;\">&lt;B&gt;b&lt;/B&gt;</del>"
            "<ins style=\"background:#e6ffe6;\">c&amp;d</ins>");
}

}  // namespace
}  // namespace rirorer::dmp
