/*
 * Drives a replacement engine that walks through strategies and, for each, through its
 * preprocessing rows, until one gives a non-empty text. A strategy that counts its calls is run
 * over a table of texts, so each case fixes both the result and the step where the walk ended. A
 * search text found more than once ends the walk with an exception instead of moving on. The
 * remaining tests take the layers below by themselves: the exact replacement, and one strategy run
 * under one preprocessing.
 */
#include "ai_v2/ai_tools/search_replace.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "support/core/u32text.hpp"

namespace rirorer::ai_v2::ai_tools {
namespace {

enum class Kind {
  Exact,       // search_and_replace
  Empty,       // always the empty text
  MarkerLeft,  // a text whose relative form keeps an outdent marker
  Fixed,       // always "  as is\n"
};

// The counter is shared because the strategy is copied into every row; with a plain captured
// integer, each copy would count for itself and the test would see nothing.
Strategy make_strategy(Kind kind, std::shared_ptr<int> attempts) {
  return {"counted", [kind, attempts](const Texts& texts) -> std::optional<std::u32string> {
            ++*attempts;
            switch (kind) {
              case Kind::Exact: return search_and_replace(texts);
              case Kind::Empty: return std::u32string();
              case Kind::MarkerLeft: return std::u32string(U"a\n\u2190\n");
              case Kind::Fixed: return std::u32string(U"  as is\n");
            }
            // Not reached for the listed kinds, but without it the function could run off its end
            // for another value.
            return std::nullopt;
          }};
}

struct EngineCase {
  const char* name;
  Texts texts;
  Kind kind;
  // How many copies of the strategy stand in the list. With four preprocessings, two copies allow
  // at most eight attempts.
  int strategy_rows;
  std::vector<Preproc> preprocs;
  std::optional<std::u32string> expected;
  bool not_unique;
  // Strategy calls in total, checked after an exception too.
  int attempts;
  friend std::ostream& operator<<(std::ostream& os, const EngineCase& c) { return os << c.name; }
};

class EngineTest : public ::testing::TestWithParam<EngineCase> {};

TEST_P(EngineTest, WalksTheStrategiesAndPreprocessings) {
  const EngineCase& c = GetParam();
  auto attempts = std::make_shared<int>(0);
  const std::vector<StrategyRow> strategies(static_cast<std::size_t>(c.strategy_rows),
                                            StrategyRow{make_strategy(c.kind, attempts), c.preprocs});
  // A copy to show that preprocessing works on texts of its own and leaves the caller's unchanged.
  const Texts before = c.texts;
  if (c.not_unique) {
    EXPECT_THROW(flexible_search_and_replace(c.texts, strategies), SearchTextNotUnique);
  } else {
    const std::optional<std::u32string> result = flexible_search_and_replace(c.texts, strategies);
    // An assertion, because the lines below dereference both values.
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (result) {
      EXPECT_EQ(core::encode_utf8(*result), core::encode_utf8(*c.expected));
    }
  }
  EXPECT_EQ(*attempts, c.attempts);
  EXPECT_EQ(c.texts, before);
}

// "aa" in "aaa" counts once, since matches do not overlap, but twice in "aaaa". An empty search
// fits once in an empty text and twice around "x". In not_unique_only_after_stripping the raw text
// is absent, the stripped "ab\n" occurs twice, and the second strategy is not tried: two attempts.
// The indented case matches in the third row, where only the change of indentation counts. A
// marker left over counts as no result.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineTest,
    ::testing::Values(
        EngineCase{"overlaps_are_not_counted", {U"aa", U"X", U"aaa"}, Kind::Exact, 1, all_preprocs(), U"Xa", false, 1},
        EngineCase{"two_occurrences", {U"aa", U"X", U"aaaa"}, Kind::Exact, 1, all_preprocs(), std::nullopt, true, 1},
        EngineCase{"empty_search_in_empty_text", {U"", U"R", U""}, Kind::Exact, 1, all_preprocs(), U"R", false, 1},
        EngineCase{"empty_search_in_a_text", {U"", U"R", U"x"}, Kind::Exact, 1, all_preprocs(), std::nullopt, true, 1},
        EngineCase{"matches_only_after_stripping",
                   {U"\n\nfoo\n\n", U"bar\n", U"\n\nxx\nfoo\nyy\n\n\n"},
                   Kind::Exact,
                   1,
                   all_preprocs(),
                   U"xx\nbar\nyy\n",
                   false,
                   2},
        EngineCase{"not_unique_only_after_stripping",
                   {U"\nab\n\n", U"X\n", U"ab\nab\n"},
                   Kind::Exact,
                   2,
                   all_preprocs(),
                   std::nullopt,
                   true,
                   2},
        EngineCase{"indented_differently",
                   {U"if x:\n    y()\n", U"if x:\n    z()\n", U"def f():\n    if x:\n        y()\n"},
                   Kind::Exact,
                   1,
                   all_preprocs(),
                   U"def f():\n    if x:\n        z()\n",
                   false,
                   3},
        EngineCase{"absent_everywhere", {U"nope\n", U"X\n", U"text\n"}, Kind::Exact, 2, all_preprocs(), std::nullopt,
                   false, 8},
        EngineCase{"empty_result_is_failure", {U"a", U"", U"a"}, Kind::Empty, 2, all_preprocs(), std::nullopt, false,
                   8},
        EngineCase{"marker_left_after_make_absolute",
                   {U"a\n", U"b\n", U"a\n"},
                   Kind::MarkerLeft,
                   1,
                   {{false, true, false}},
                   std::nullopt,
                   false,
                   1},
        EngineCase{"no_flags_result_unchanged", {U"s", U"r", U"o"}, Kind::Fixed, 1, {{false, false, false}},
                   U"  as is\n", false, 1}));

TEST(SearchAndReplaceTest, ReplacesTheOneOccurrenceAndKeepsTheRest) {
  EXPECT_EQ(search_and_replace({U"b\n", U"B\r\n", U"a\nb\nc"}), U"a\nB\r\nc");
  EXPECT_EQ(search_and_replace({U"x", U"y", U"abc"}), std::nullopt);
  // The emoji is one char32_t, so it is removed whole, and an empty replacement deletes the match.
  EXPECT_EQ(search_and_replace({U"\U0001F600", U"", U"a\U0001F600b"}), U"ab");
}

TEST(SearchAndReplaceTest, NotUniqueIsAValueErrorWithoutMessage) {
  try {
    search_and_replace({U"a", U"b", U"aa"});
    FAIL() << "no error";
  } catch (const core::InvalidValueError& error) {
    EXPECT_STREQ(error.what(), "");
    // Caught as the general value error, then shown to be the specific type, so callers can handle
    // either.
    EXPECT_NE(dynamic_cast<const SearchTextNotUnique*>(&error), nullptr);
  }
}

TEST(TryStrategyTest, ReversedLinesAreReversedBack) {
  // The strategy sees the texts with reversed lines and its result is
  // reversed back.
  Strategy seen{"seen", [](const Texts& texts) -> std::optional<std::u32string> {
                  EXPECT_EQ(texts[2], U"c\nb\na\n");
                  return search_and_replace(texts);
                }};
  // All three texts are reversed, so the strategy turns "c\nb\na\n" into "c\nB\na\n" before the
  // result is put back in order.
  EXPECT_EQ(try_strategy({U"b\n", U"B\n", U"a\nb\nc\n"}, seen, {false, false, true}), U"a\nB\nc\n");
}

// A single line cannot form the pair make_absolute needs. Unlike a leftover marker, this error
// reaches the caller.
TEST(TryStrategyTest, AnOddRelativeFormIsNotSwallowed) {
  Strategy odd{"odd", [](const Texts&) -> std::optional<std::u32string> { return U"x\n"; }};
  EXPECT_THROW(try_strategy({U"a\n", U"b\n", U"a\n"}, odd, {false, true, false}), IndexError);
}

// The order matters: the unchanged texts come first, so a stripped or relative match is used only
// when they fail.
TEST(AllPreprocsTest, FourRowsNoneReversing) {
  EXPECT_EQ(all_preprocs(), (std::vector<Preproc>{
                                {false, false, false}, {true, false, false}, {false, true, false}, {true, true, false}}));
}

}  // namespace
}  // namespace rirorer::ai_v2::ai_tools
