// What every diff, match and patch must satisfy, checked on many generated
// texts (fixed seeds, so a failure repeats).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/diff_match_patch/diff_match_patch.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"

namespace rirorer::dmp {
namespace {

// The alphabet must not be empty, as size() - 1 would wrap around. Both ranges include their ends,
// so an empty text can come out too.
std::u32string random_text(std::mt19937& rng, std::u32string_view alphabet, std::size_t max_length) {
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::u32string text(length(rng), U' ');
  for (char32_t& c : text) c = alphabet[pick(rng)];
  return text;
}

// The text with a few random stretches replaced, deleted or inserted.
std::u32string mutate(std::mt19937& rng, std::u32string text, std::u32string_view alphabet) {
  std::uniform_int_distribution<int> edits(1, 4);
  for (int i = edits(rng); i > 0; --i) {
    // Rebuilt in each pass because the text's length changes. The range includes size() itself, so
    // an edit can also append or fall on an empty text.
    std::uniform_int_distribution<std::size_t> at(0, text.size());
    const std::size_t begin = at(rng);
    // Capped at what is left after begin. Removing 0 gives a pure insertion, and an empty
    // random_text a pure deletion.
    const std::size_t removed = std::min<std::size_t>(text.size() - begin, std::uniform_int_distribution<>(0, 6)(rng));
    text.replace(begin, removed, random_text(rng, alphabet, 6));
  }
  return text;
}

// Longest common subsequence by the full table: table[i][j] is the length for the first i
// characters of a and the first j of b, with row and column 0 left at zero for the empty prefix.
// It shares nothing with the engine, so it can serve as a yardstick.
std::size_t lcs_length(std::u32string_view a, std::u32string_view b) {
  std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
    }
  }
  return table[a.size()][b.size()];
}

std::size_t edited_length(const Diffs& diffs) {
  std::size_t total = 0;
  for (const Diff& diff : diffs) {
    if (diff.op != DIFF_EQUAL) total += diff.text.size();
  }
  return total;
}

TEST(DiffInvariantsTest, WithoutATimeLimitTheDiffIsMinimal) {
  std::mt19937 rng(7);
  diff_match_patch dmp;
  dmp.Diff_Timeout = 0;
  for (int round = 0; round < 400; ++round) {
    const std::u32string a = random_text(rng, U"abc", 14);
    const std::u32string b = random_text(rng, U"abc", 14);
    const Diffs diffs = dmp.diff_main(a, b, false);
    ASSERT_EQ(diff_match_patch::diff_text1(diffs), a);
    ASSERT_EQ(diff_match_patch::diff_text2(diffs), b);
    // A minimal diff keeps just a longest common subsequence and edits the rest of both texts: for
    // "cat" and "map" that is 3 + 3 - 2 * 1 = 4.
    ASSERT_EQ(edited_length(diffs), a.size() + b.size() - 2 * lcs_length(a, b)) << round;
  }
}

TEST(DiffInvariantsTest, CleanUpsAndTheLineModeKeepBothTexts) {
  std::mt19937 rng(11);
  testing::FakeClock clock;  // never runs out
  diff_match_patch dmp(clock);
  for (int round = 0; round < 150; ++round) {
    const std::u32string a = random_text(rng, U"ab \n.x", 400);
    const std::u32string b = mutate(rng, a, U"ab \n.y");
    // Even rounds allow line mode, odd ones do not.
    Diffs diffs = dmp.diff_main(a, b, round % 2 == 0);
    dmp.diff_cleanupSemantic(diffs);
    ASSERT_EQ(diff_match_patch::diff_text1(diffs), a) << round;
    ASSERT_EQ(diff_match_patch::diff_text2(diffs), b) << round;
    dmp.diff_cleanupEfficiency(diffs);
    ASSERT_EQ(diff_match_patch::diff_text1(diffs), a) << round;
    ASSERT_EQ(diff_match_patch::diff_text2(diffs), b) << round;
    // Two equalities in a row should have been merged into one. Writing i + 1 < size() keeps an
    // empty list from wrapping around.
    for (std::size_t i = 0; i + 1 < diffs.size(); ++i) ASSERT_NE(diffs[i].op == DIFF_EQUAL && diffs[i + 1].op == DIFF_EQUAL, true);
  }
  EXPECT_FALSE(dmp.deadline_reached());
}

// One pair of engine settings: the context around a patch and the width of the matcher.
struct Settings {
  std::int64_t margin;
  std::int64_t max_bits;
};

TEST(PatchInvariantsTest, PatchesTurnTheirSourceIntoTheTarget) {
  std::mt19937 rng(5);
  // Twice the margin stays below the width in every pair, the closest being 64 of 128 and 16 of
  // 32, so a split piece has room for context on both sides and some of the edit.
  for (const Settings settings : {Settings{4, 32}, Settings{32, 128}, Settings{1, 32}, Settings{8, 32}}) {
    diff_match_patch dmp;
    dmp.Patch_Margin = settings.margin;
    dmp.Match_MaxBits = settings.max_bits;
    for (int round = 0; round < 60; ++round) {
      const std::u32string a = random_text(rng, U"abcdefgh \n", 300);
      const std::u32string b = mutate(rng, a, U"xyz\n");
      Diffs diffs = dmp.diff_main(a, b, false);
      dmp.diff_cleanupSemantic(diffs);
      const Patches patches = dmp.patch_make(a, diffs);
      const PatchResult result = dmp.patch_apply(patches, a);
      ASSERT_EQ(result.text, b) << settings.margin << "/" << round;
      // Equal texts make no patches, and all_of holds for an empty list.
      ASSERT_TRUE(std::all_of(result.applied.begin(), result.applied.end(), [](bool ok) { return ok; }));
    }
  }
}

TEST(MatchInvariantsTest, WhereDistanceCostsNothingAnExactOccurrenceWins) {
  std::mt19937 rng(3);
  diff_match_patch dmp;
  // Over at most 201 characters the distance then adds next to nothing to a match's score, so
  // errors alone decide.
  dmp.Match_Distance = 1'000'000'000;
  for (int round = 0; round < 200; ++round) {
    // The added "e" keeps the text from being empty, so size() - 1 cannot wrap and the pattern has
    // at least one character.
    const std::u32string text = random_text(rng, U"abcd", 200) + U"e";
    std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
    const std::size_t begin = at(rng);
    // Up to 128 characters, the widest pattern the matcher takes; near the end substr cuts it
    // shorter.
    const std::u32string pattern = text.substr(begin, std::uniform_int_distribution<std::size_t>(1, 128)(rng));
    const std::int64_t loc = static_cast<std::int64_t>(at(rng));
    const std::int64_t found = dmp.match_main(text, pattern, loc);
    ASSERT_NE(found, -1) << round;
    // The pattern may occur more than once, so the test compares the text at the place found and
    // not the place with begin.
    ASSERT_EQ(text.substr(static_cast<std::size_t>(found), pattern.size()), pattern) << round;
  }
}

}  // namespace
}  // namespace rirorer::dmp
