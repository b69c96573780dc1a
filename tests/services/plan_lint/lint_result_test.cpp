/*
 * Tests the result type that the plan-lint checks fill: when it counts as clean, how two results
 * are merged, and which side effects count as terminal. JSON is compared as dumped text, which
 * also fixes the order of the keys.
 */
#include "services/plan_lint/lint_result.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace rirorer::services::plan_lint {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Malformed JSON makes the parser throw, which fails the calling test.
LintResult result_of(const char* violations, std::vector<std::string> summary, std::vector<std::string> flat) {
  return {core::Json::parse(violations), std::move(summary), std::move(flat)};
}

TEST(LintResult, IsCleanExactlyWhenItHoldsNoViolation) {
  const LintResult fresh;
  EXPECT_TRUE(fresh.is_clean());
  EXPECT_THAT(fresh.summary_parts, IsEmpty());
  EXPECT_THAT(fresh.flat_violations, IsEmpty());
  EXPECT_EQ(fresh.violations.dump(), "{}");

  // A key with an empty list still counts as a violation, whereas sentences and lines without any
  // key do not.
  EXPECT_FALSE(result_of(R"({"k": []})", {}, {}).is_clean());
  EXPECT_TRUE(result_of("{}", {"a sentence"}, {"a line"}).is_clean());
}

// The merge is shallow: for the shared key "b" the object {"x": [1]} gives way to ["new"] instead
// of being combined with it.
TEST(LintResult, MergeReplacesASharedKeyAndAppendsTheListsInOrder) {
  LintResult result = result_of(R"({"a": 1, "b": {"x": [1]}})", {"s1", "s2"}, {"f1"});
  const LintResult other = result_of(R"({"b": ["new"], "c": "z"})", {"s3"}, {"f2", "f3"});

  result.merge(other);

  EXPECT_EQ(result.violations.dump(), R"({"a":1,"b":["new"],"c":"z"})");
  EXPECT_THAT(result.summary_parts, ElementsAre("s1", "s2", "s3"));
  EXPECT_THAT(result.flat_violations, ElementsAre("f1", "f2", "f3"));
  // The source of the merge must come out unchanged.
  EXPECT_EQ(other.violations.dump(), R"({"b":["new"],"c":"z"})");
}

TEST(LintResult, MergingAnEmptyResultChangesNothing) {
  LintResult result = result_of(R"({"a": 1})", {"s"}, {"f"});
  result.merge(LintResult{});
  EXPECT_EQ(result.violations.dump(), R"({"a":1})");
  EXPECT_THAT(result.summary_parts, ElementsAre("s"));
  EXPECT_THAT(result.flat_violations, ElementsAre("f"));
}

// These spellings also appear inside the messages of the runtime-semantics check.
TEST(LintResult, TheTerminalSideEffectsAreEveryValueButNone) {
  EXPECT_EQ(PLAN_LINT_PHASE, "plan_lint");
  EXPECT_THAT(TERMINAL_SIDE_EFFECTS, ElementsAre("network_call", "persistence", "prompt_rendering", "test_execution"));
}

}  // namespace
}  // namespace rirorer::services::plan_lint
