#pragma once
// Builders of analyses and plans for the plan-lint tests, and the row of a
// check's case table: what the analysis and plan are and the exact result.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "services/claudecode/structured_output_schemas.hpp"
#include "services/plan_lint/lint_result.hpp"
#include "testing/fakes/services/plan_lint/fake_lint_project.hpp"

namespace rirorer::services::plan_lint::test {

using namespace claudecode;

inline core::Json json(const char* text) { return core::Json::parse(text); }

inline DebugAnalysis analysis_of(std::vector<CrossRepoConsumer> consumers) {
  DebugAnalysis analysis;
  analysis.cross_repo_consumers = std::move(consumers);
  return analysis;
}

// One planned change per list of files.
inline ImplementationPlan plan_of(std::vector<std::vector<std::string>> changes) {
  ImplementationPlan plan;
  for (auto& files : changes) plan.planned_changes.push_back(PlannedChange{.files = std::move(files)});
  return plan;
}

inline ConsumerSymbol needs_change(std::string file, std::string symbol = "handler") {
  return {.file = std::move(file), .symbol = std::move(symbol), .side_effect = SideEffect::PERSISTENCE,
          .needs_change = true};
}

inline ConsumerSymbol no_change(std::string file, std::string symbol, std::optional<std::string> verified_by) {
  return {.file = std::move(file), .symbol = std::move(symbol), .side_effect = SideEffect::NONE,
          .needs_change = false, .verified_by = std::move(verified_by)};
}

inline ConsumerSymbol with_effect(SideEffect effect) {
  return {.file = "billing/src/x.ts", .symbol = "x", .side_effect = effect, .needs_change = false,
          .verified_by = "seen"};
}

inline CrossRepoConsumerEntry entry(std::string repo, std::vector<ConsumerSymbol> symbols = {},
                                    RuntimeSemantics semantics = RuntimeSemantics::FULL_RUNTIME,
                                    std::string verified_by = "checked") {
  return {.repo = std::move(repo), .runtime_semantics = semantics, .verified_by = std::move(verified_by),
          .consumer_symbols = std::move(symbols)};
}

// A lint result as the rows of the case tables give it.
struct Expected {
  core::Json violations = core::Json::object();  // keys in order
  std::vector<std::string> summary;
  std::vector<std::string> flat;
};

inline void expect_result(const LintResult& result, const Expected& expected) {
  EXPECT_EQ(result.violations.dump(), expected.violations.dump());
  EXPECT_EQ(result.summary_parts, expected.summary);
  EXPECT_EQ(result.flat_violations, expected.flat);
  EXPECT_EQ(result.is_clean(), expected.violations.empty());
}

// One row of a check's table.
struct CheckCase {
  std::string name;
  DebugAnalysis analysis;
  ImplementationPlan plan;
  Expected expected;
};
inline void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

inline std::string case_name(const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; }

}  // namespace rirorer::services::plan_lint::test
