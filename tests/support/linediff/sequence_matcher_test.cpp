// Longest-matching-blocks matching: blocks, junk, popular items, opcodes, ratios.
#include "support/linediff/sequence_matcher.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::linediff {
namespace {

using CharMatcher = SequenceMatcher<char>;

std::span<const char> chars(std::string_view text) { return {text.data(), text.size()}; }

TEST(SequenceMatcher, MatchesTheLongestRunFirstThenTheRestAndEndsWithAnEmptyBlock) {
  CharMatcher matcher{chars("abxcd"), chars("abcd")};
  EXPECT_EQ(matcher.matching_blocks(), (std::vector<MatchingBlock>{{0, 0, 2}, {3, 2, 2}, {5, 4, 0}}));
}

TEST(SequenceMatcher, JunkAnchorsNothingButARunGrowsOverIt) {
  // Without junk the blank anchors the longest run " abcd" at the end of b;
  // with blanks as junk "abcd" is found first in b and cannot grow over the blank.
  EXPECT_EQ(CharMatcher(chars(" abcd"), chars("abcd abcd")).find_longest_match(0, 5, 0, 9),
            (MatchingBlock{0, 4, 5}));
  EXPECT_EQ(CharMatcher(chars(" abcd"), chars("abcd abcd"), [](char c) { return c == ' '; })
                .find_longest_match(0, 5, 0, 9),
            (MatchingBlock{1, 0, 4}));
  // A run grows over blanks after the other items: "a" and "b" each anchor, the blank joins "a".
  CharMatcher spaced{chars("a b"), chars("a  b"), [](char c) { return c == ' '; }};
  EXPECT_EQ(spaced.matching_blocks(), (std::vector<MatchingBlock>{{0, 0, 2}, {2, 3, 1}, {3, 4, 0}}));
  EXPECT_DOUBLE_EQ(spaced.ratio(), 6.0 / 7.0);
}

TEST(SequenceMatcher, ItemsFrequentInALongSecondSequenceAnchorNothing) {
  std::vector<std::string> a{"x"};
  a.insert(a.end(), 300, "y");
  std::vector<std::string> b(250, "y");
  b.push_back("x");
  // "y" occurs 250 times among 251 items (more than 251 / 100 + 1): only "x" anchors.
  SequenceMatcher<std::string> popular{a, b};
  EXPECT_EQ(popular.matching_blocks(), (std::vector<MatchingBlock>{{0, 250, 1}, {301, 251, 0}}));
  // A run anchored by "x" still grows backwards over the popular items.
  std::vector<std::string> short_a{"y", "y", "y", "x"};
  SequenceMatcher<std::string> grown{short_a, b};
  EXPECT_EQ(grown.matching_blocks(), (std::vector<MatchingBlock>{{0, 247, 4}, {4, 251, 0}}));
}

TEST(SequenceMatcher, OpcodesCoverBothSequences) {
  CharMatcher matcher{chars("qabxcd"), chars("abycdf")};
  EXPECT_EQ(matcher.opcodes(), (std::vector<Opcode>{{OpTag::remove, 0, 1, 0, 0},
                                                    {OpTag::equal, 1, 3, 0, 2},
                                                    {OpTag::replace, 3, 4, 2, 3},
                                                    {OpTag::equal, 4, 6, 3, 5},
                                                    {OpTag::insert, 6, 6, 5, 6}}));
}

TEST(SequenceMatcher, RatiosAndTheirBounds) {
  CharMatcher matcher{chars("abcd"), chars("bcde")};
  EXPECT_DOUBLE_EQ(matcher.ratio(), 0.75);
  EXPECT_DOUBLE_EQ(matcher.quick_ratio(), 0.75);
  EXPECT_DOUBLE_EQ(matcher.real_quick_ratio(), 1.0);
  EXPECT_DOUBLE_EQ(CharMatcher(chars(""), chars("")).ratio(), 1.0);
  // Another first sequence against the same second one.
  matcher.set_first(chars("bcde"));
  EXPECT_DOUBLE_EQ(matcher.ratio(), 1.0);
}

// Small integral items are numbered through a table, others (large values,
// negative chars) through a hash map: both give the same answers, also when
// one matcher is asked again and again (its scratch space is reused).
TEST(SequenceMatcher, TableAndHashNumberingAgree) {
  const std::vector<std::uint32_t> a{1, 2, 3, 9, 4, 5, 2, 3, 7}, b{2, 3, 4, 5, 9, 2, 3, 7, 7};
  for (const std::uint32_t shift : {0u, 3'000'000'000u}) {
    std::vector<std::uint32_t> a2 = a, b2 = b;
    for (auto& item : a2) item += shift;
    for (auto& item : b2) item += shift;
    SequenceMatcher<std::uint32_t> matcher{a2, b2};
    EXPECT_EQ(matcher.matching_blocks(), (std::vector<MatchingBlock>{{1, 0, 2}, {4, 2, 2}, {6, 5, 3}, {9, 9, 0}}))
        << shift;
    for (int again = 0; again < 2; ++again) {
      EXPECT_DOUBLE_EQ(matcher.quick_ratio(), 16.0 / 18.0) << shift;
      EXPECT_EQ(matcher.find_longest_match(0, 9, 0, 9), (MatchingBlock{6, 5, 3})) << shift;
    }
    const std::vector<std::uint32_t> other{b2[0], b2[0], b2[0]};
    matcher.set_first(other);
    EXPECT_DOUBLE_EQ(matcher.quick_ratio(), 4.0 / 12.0) << shift;  // b holds two of them
  }
  const std::string high = "\xE9t\xE9\xE0", low = "\xE9t\xE0";  // negative chars
  CharMatcher matcher{chars(high), chars(low)};
  EXPECT_EQ(matcher.matching_blocks(), (std::vector<MatchingBlock>{{0, 0, 2}, {3, 2, 1}, {4, 3, 0}}));
}

// A kept matcher put to work on new sequences answers every question as a
// matcher made for them does.
template <class Item>
void expect_answers_as_new(SequenceMatcher<Item>& kept, SequenceMatcher<Item>& fresh, std::string_view label) {
  EXPECT_EQ(kept.matching_blocks(), fresh.matching_blocks()) << label;
  EXPECT_EQ(kept.opcodes(), fresh.opcodes()) << label;
  EXPECT_DOUBLE_EQ(kept.quick_ratio(), fresh.quick_ratio()) << label;
  EXPECT_DOUBLE_EQ(kept.ratio(), fresh.ratio()) << label;
}

// A matcher given another second sequence answers as a new one made with
// it, whether its items are numbered through the table or the hash map in
// turn, and with its junk predicate kept.
TEST(SequenceMatcher, AnotherSecondSequenceAnswersAsANewMatcher) {
  const std::vector<std::int64_t> a{1, 2, 3, 9, 4, 5, 2, 3, 7};
  const std::vector<std::vector<std::int64_t>> seconds{
      {2, 3, 4, 5, 9, 2, 3, 7, 7}, {-5, 2, 3, 40'000'000'000, 7}, {7, 0, 1}, {}, {2, 0, 3, 0, 9}};
  const auto junk = [](const std::int64_t& item) { return item == 0; };
  SequenceMatcher<std::int64_t> reused{a, seconds[0], junk};
  for (const std::vector<std::int64_t>& b : seconds) {
    reused.set_second(b);
    SequenceMatcher<std::int64_t> fresh{a, b, junk};
    expect_answers_as_new(reused, fresh, std::to_string(b.size()));
  }
}

// A kept matcher set to other sequences, smaller, larger, with junk or
// without, answers as a new matcher on them does: nothing of the sequences
// before stays in its index or its rows.
TEST(SequenceMatcher, AKeptMatcherSetToOtherSequencesAnswersAsANewOne) {
  struct Case {
    const char* name;
    std::string_view a, b;
    bool blanks_are_junk;
  };
  const std::vector<Case> cases = {
      {"long first", "the quick brown fox jumps", "a quick brown dog jumps over", false},
      {"shorter", "abxcd", "abcd", false},
      {"junk", " abcd", "abcd abcd", true},
      {"same again, no junk", " abcd", "abcd abcd", false},
      {"repeated runs", "abababab", "babababa", false},
      {"one side empty", "", "abc", false},
      {"both empty", "", "", false},
      {"longer again", "xxabcabcxxabcabcxx", "abcabcxxabcabc", false},
  };
  const auto junk_of = [](bool blanks) {
    return blanks ? CharMatcher::JunkPredicate([](char c) { return c == ' '; }) : CharMatcher::JunkPredicate();
  };
  CharMatcher kept;
  for (const Case& c : cases) {
    kept.set_sequences(chars(c.a), chars(c.b), junk_of(c.blanks_are_junk));
    CharMatcher fresh{chars(c.a), chars(c.b), junk_of(c.blanks_are_junk)};
    expect_answers_as_new(kept, fresh, c.name);
  }
}

}  // namespace
}  // namespace rirorer::linediff
