/*
 * Checks the fuzzy matcher and the patch functions built on it. The matcher tests start with its
 * bit masks, go on to the scored search and end with the shortcuts that match_main tries before
 * it. The patch tests follow a patch's way: it is made from a diff, given context, padded, split
 * to the matcher's width and applied to a text that may differ from its source. Padding, context
 * and splitting change the patches passed in, whereas applying must leave them alone, so several
 * tests keep a copy or make the patches anew.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/core/errors.hpp"
#include "support/diff_match_patch/diff_match_patch.hpp"

namespace rirorer::dmp {
namespace {

TEST(MatchTest, AlphabetMarksEachCharactersPlaces) {
  // The pattern's first character has the highest bit, here 32, and the last has 1. "a" stands at
  // places 0, 3 and 5, which gives 32 + 4 + 1 = 37; "b" gives 16 + 2, and "c" 8.
  const auto s = diff_match_patch::match_alphabet(U"abcaba");
  EXPECT_EQ(s.size(), 3u);
  EXPECT_TRUE(s.at(U'a') == 37);
  EXPECT_TRUE(s.at(U'b') == 18);
  EXPECT_TRUE(s.at(U'c') == 8);
}

// One search: loc is where the match is expected, and expected is the place found, or -1 when
// nothing scores within the threshold.
struct BitapCase {
  const char* name;
  std::u32string text;
  std::u32string pattern;
  std::int64_t loc;
  double threshold;
  std::int64_t distance;
  std::int64_t expected;
  friend std::ostream& operator<<(std::ostream& os, const BitapCase& c) { return os << c.name; }
};

class BitapTest : public ::testing::TestWithParam<BitapCase> {};

TEST_P(BitapTest, FindsTheBestPlace) {
  diff_match_patch dmp;
  dmp.Match_Threshold = GetParam().threshold;
  dmp.Match_Distance = GetParam().distance;
  EXPECT_EQ(dmp.match_bitap(GetParam().text, GetParam().pattern, GetParam().loc), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BitapTest,
    ::testing::Values(
        BitapCase{"exact_at_loc", U"abcdefghijk", U"fgh", 5, 0.5, 100, 5},
        BitapCase{"exact_further_on", U"abcdefghijk", U"fgh", 0, 0.5, 100, 5},
        BitapCase{"one_substitution", U"abcdefghijk", U"efxhi", 0, 0.5, 100, 4},
        BitapCase{"one_insertion", U"abcdefghijk", U"cdefxyhijk", 5, 0.5, 100, 2},
        BitapCase{"too_many_errors", U"abcdefghijk", U"bxy", 1, 0.5, 100, -1},
        BitapCase{"nearer_of_two", U"123456789xx0", U"3456789x0", 2, 0.5, 100, 2},
        BitapCase{"strict_threshold", U"abcdefghijk", U"efxyhi", 1, 0.4, 100, 4},
        BitapCase{"stricter_threshold", U"abcdefghijk", U"efxyhi", 1, 0.3, 100, -1},
        BitapCase{"zero_threshold_exact_only", U"abcdefghijk", U"bcdef", 1, 0.0, 100, 1},
        BitapCase{"distance_zero_only_at_loc", U"abcdexyzabcde", U"abccde", 3, 0.5, 0, -1},
        BitapCase{"long_distance_reaches", U"abcdefghijklmnopqrstuvwxyz", U"abcdxxefg", 24, 0.5, 1000, 0},
        BitapCase{"short_distance_does_not", U"abcdefghijklmnopqrstuvwxyz", U"abcdxxefg", 24, 0.5, 10, -1}));

TEST(MatchTest, WidePatternsUseAll128Bits) {
  // A pattern of 100 characters with one error, found by 128-bit masks.
  std::u32string text(300, U'.');
  std::u32string pattern;
  for (int i = 0; i < 100; ++i) pattern += static_cast<char32_t>(U'A' + i % 26);
  text.replace(150, pattern.size(), pattern);
  std::u32string fuzzy = pattern;
  // "#" occurs nowhere in the text, so no exact occurrence can help and the whole wide mask has to
  // work.
  fuzzy[50] = U'#';
  diff_match_patch dmp;
  EXPECT_EQ(dmp.match_bitap(text, fuzzy, 140), 150);
  // One character more than the 128 bits can hold is refused, not cut short.
  EXPECT_THROW(dmp.match_bitap(text, std::u32string(129, U'a'), 0), core::InvalidValueError);
}

TEST(MatchTest, MainTakesTheQuickRoadsFirst) {
  diff_match_patch dmp;
  // Equal texts match at 0 even with loc far past the end. An empty text has no match, an empty
  // pattern matches at loc itself, and an exact occurrence at loc is taken at once.
  EXPECT_EQ(dmp.match_main(U"abcdef", U"abcdef", 1000), 0);
  EXPECT_EQ(dmp.match_main(U"", U"abcdef", 1), -1);
  EXPECT_EQ(dmp.match_main(U"abcdef", U"", 3), 3);
  EXPECT_EQ(dmp.match_main(U"abcdef", U"de", 3), 3);
  // "defy" is not in the text, so this one needs the fuzzy search: "def" at 3 with one error.
  EXPECT_EQ(dmp.match_main(U"abcdef", U"defy", 4), 3);
  EXPECT_EQ(dmp.match_main(U"abcdef", U"abcdefy", 0), 0);
}

TEST(PatchTest, PaddingWrapsTheTextInControlCharacters) {
  diff_match_patch dmp;
  Patches patches = dmp.patch_make(U"XY", dmp.diff_main(U"XY", U"XtestY"));
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].diffs, (Diffs{{DIFF_EQUAL, U"X"}, {DIFF_INSERT, U"test"}, {DIFF_EQUAL, U"Y"}}));
  EXPECT_EQ(dmp.patch_addPadding(patches), U"\x01\x02\x03\x04");
  // The padding is four characters wide and "X" is one character of context already, so only the
  // last three are put before it, and likewise the first three after "Y". The start moves 4 on for
  // the padded text and 3 back for the added context, to 1; the lengths grow by 6, from 2 to 8 and
  // from 6 to 12.
  EXPECT_EQ(patches[0].diffs,
            (Diffs{{DIFF_EQUAL, U"\x02\x03\x04X"}, {DIFF_INSERT, U"test"}, {DIFF_EQUAL, U"Y\x01\x02\x03"}}));
  EXPECT_EQ(patches[0].start1, 1);
  EXPECT_EQ(patches[0].start2, 1);
  EXPECT_EQ(patches[0].length1, 8);
  EXPECT_EQ(patches[0].length2, 12);

  Patches from_empty = dmp.patch_make(U"", dmp.diff_main(U"", U"test"));
  dmp.patch_addPadding(from_empty);
  // This patch has no context at all, so it gets the whole padding on both sides: 0 + 8 and 4 + 8
  // characters.
  EXPECT_EQ(from_empty[0].diffs, (Diffs{{DIFF_EQUAL, U"\x01\x02\x03\x04"},
                                        {DIFF_INSERT, U"test"},
                                        {DIFF_EQUAL, U"\x01\x02\x03\x04"}}));
  EXPECT_EQ(from_empty[0].start1, 0);
  EXPECT_EQ(from_empty[0].length1, 8);
  EXPECT_EQ(from_empty[0].length2, 12);
}

TEST(PatchTest, ContextGrowsUntilThePatternIsUnique) {
  diff_match_patch dmp;
  const std::u32string text = U"The quick brown fox jumps over the lazy dog.";
  Patch patch;
  patch.diffs = {{DIFF_DELETE, U"jump"}, {DIFF_INSERT, U"somersault"}};
  patch.start1 = patch.start2 = 20;
  patch.length1 = 4;
  patch.length2 = 10;
  dmp.patch_addContext(patch, text);
  // "jump" is unique as it stands, so it gets one margin of four on each side: the start goes from
  // 20 to 16, the length from 4 to 12.
  EXPECT_EQ(patch.start1, 16);
  EXPECT_EQ(patch.length1, 12);
  EXPECT_EQ(diff_match_patch::diff_text1(patch.diffs), U"fox jumps ov");

  Patch ambiguous;
  ambiguous.diffs = {{DIFF_DELETE, U"fox"}};
  ambiguous.start1 = ambiguous.start2 = 16;
  ambiguous.length1 = 3;
  // "fox" occurs twice, "own fox jum" once: one more margin on top of that.
  dmp.patch_addContext(ambiguous, U"The quick brown fox jumps.  The quick brown fox crashes.");
  EXPECT_EQ(diff_match_patch::diff_text1(ambiguous.diffs), U"k brown fox jumps. ");
  // Two margins of four on each side: 16 - 8 = 8 and 3 + 16 = 19.
  EXPECT_EQ(ambiguous.start1, 8);
  EXPECT_EQ(ambiguous.length1, 19);
}

// The patches are made between from and to but applied to target, which may be another text.
// applied has one flag for each patch tried, after any splitting.
struct ApplyCase {
  const char* name;
  std::u32string from;
  std::u32string to;
  std::u32string target;
  std::u32string expected;
  std::vector<bool> applied;
  friend std::ostream& operator<<(std::ostream& os, const ApplyCase& c) { return os << c.name; }
};

class PatchApplyTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(PatchApplyTest, CarriesTheEditOver) {
  diff_match_patch dmp;
  const Patches patches = dmp.patch_make(GetParam().from, dmp.diff_main(GetParam().from, GetParam().to));
  const Patches before = patches;
  const PatchResult result = dmp.patch_apply(patches, GetParam().target);
  EXPECT_EQ(result.text, GetParam().expected);
  EXPECT_EQ(result.applied, GetParam().applied);
  EXPECT_EQ(patches, before);  // applying leaves the patches as they were
}

// A patch that finds no place is dropped with its flag false, and the text stays as it was. The
// edge cases have little or no context in the target: an insertion into an empty text can be
// placed only by the padding around it, and "123" lands behind "x" although its context was "y".
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchApplyTest,
    ::testing::Values(
        ApplyCase{"no_patches", U"same", U"same", U"anything", U"anything", {}},
        ApplyCase{"exact", U"The quick brown fox jumps over the lazy dog.",
                  U"That quick brown fox jumped over a lazy dog.", U"The quick brown fox jumps over the lazy dog.",
                  U"That quick brown fox jumped over a lazy dog.", {true, true}},
        ApplyCase{"fuzzy", U"The quick brown fox jumps over the lazy dog.",
                  U"That quick brown fox jumped over a lazy dog.", U"The quick red rabbit jumps over the tired tiger.",
                  U"That quick red rabbit jumped over a tired tiger.", {true, true}},
        ApplyCase{"no_place", U"The quick brown fox jumps over the lazy dog.",
                  U"That quick brown fox jumped over a lazy dog.",
                  U"I am the very model of a modern major general.",
                  U"I am the very model of a modern major general.", {false, false}},
        ApplyCase{"edge_insertion", U"", U"test", U"", U"test", {true}},
        ApplyCase{"edge_insertion_around", U"XY", U"XtestY", U"XY", U"XtestY", {true}},
        ApplyCase{"edge_deletion_at_end", U"y", U"y123", U"x", U"x123", {true}}));

TEST(PatchApplyTest, LongPatchesAreSplitToTheMatchersWidth) {
  std::u32string from;
  // Twelve blocks of a letter and ten digits make 132 characters, of which 60 are then replaced by
  // 12.
  for (int i = 0; i < 12; ++i) from += U"abcdefghij"[i % 10] + std::u32string(U"0123456789");
  std::u32string to = from;
  to.replace(20, 60, U"--replaced--");
  diff_match_patch dmp;
  Patches patches = dmp.patch_make(from, dmp.diff_main(from, to));
  // patch_splitMax works in place. The copy is split only to count and measure the pieces;
  // patch_apply below gets the unsplit patches and splits them itself.
  Patches split = patches;
  dmp.patch_splitMax(split);
  EXPECT_GT(split.size(), patches.size());
  // Only length1 is limited, because the source side is what the matcher has to find.
  for (const Patch& patch : split) EXPECT_LE(patch.length1, dmp.Match_MaxBits) << patch.start1;
  const PatchResult result = dmp.patch_apply(patches, from);
  EXPECT_EQ(result.text, to);
  // One flag for each piece, not for each patch as it was made.
  EXPECT_EQ(result.applied, std::vector<bool>(split.size(), true));
}

TEST(PatchApplyTest, SplittingVisitsOnlyAsManyPlacesAsThereWerePatches) {
  // Two patches over the matcher's width: the first one's pieces take the
  // places after it, so the second is never reached and stays whole; it
  // still applies, its two ends placed apart.
  std::u32string from;
  for (int i = 0; i < 4; ++i) from += U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::u32string to = from;
  // Ten single changes six apart are near enough for their contexts to join into one patch, from 0
  // to 61. The second group is far enough away to make another, starting at 123 - 4 = 119.
  for (std::size_t i = 3; i < 60; i += 6) to[i] = U'#';
  for (std::size_t i = 123; i < 180; i += 6) to[i] = U'#';
  diff_match_patch dmp;
  Patches patches = dmp.patch_make(from, dmp.diff_main(from, to));
  ASSERT_EQ(patches.size(), 2u);
  dmp.patch_splitMax(patches);
  std::vector<std::pair<std::int64_t, std::int64_t>> places;
  for (const Patch& patch : patches) places.emplace_back(patch.start1, patch.length1);
  // Each piece starts 24 after the last, the width of 32 less a margin of 4 at both ends, and the
  // third ends where the patch did: 48 + 14 = 62. The last entry is the second patch, still whole
  // at 63.
  EXPECT_EQ(places, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 32}, {24, 32}, {48, 14}, {119, 63}}));
  // Made anew, because the patches above are already split. The four flags below are the three
  // pieces and the whole patch.
  const PatchResult result = dmp.patch_apply(dmp.patch_make(from, dmp.diff_main(from, to)), from);
  EXPECT_EQ(result.text, to);
  EXPECT_EQ(result.applied, std::vector<bool>(4, true));
}

TEST(PatchApplyTest, AMarginAsWideAsTheMatcherCannotSplitAndSaysSo) {
  diff_match_patch dmp;
  dmp.Match_MaxBits = 4;
  // Four characters of context would fill a piece of width four and leave no room for the edit, so
  // splitting could make no headway. The source side of this patch is 10 characters, over the
  // width, so it does need a split.
  dmp.Patch_Margin = 4;
  Patches patches = dmp.patch_make(U"abcdefghij", dmp.diff_main(U"abcdefghij", U"a"));
  EXPECT_THROW(dmp.patch_splitMax(patches), core::InvalidValueError);
}

}  // namespace
}  // namespace rirorer::dmp
