// Reading a task's code-validation strategy.
#include "workflow/code_validation_strategy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/rirorer_task.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::workflow {
namespace {

using Lines = std::vector<rirorer::testing::LoggedLine>;

// One row gives the raw text of the task's field and what both readers make of it. `parsed` is
// empty for a text that names no strategy, while `resolved` always has a value because the
// resolver falls back to DEV_CONTAINER.
struct StrategyCase {
  std::string name;
  std::optional<std::string> value;
  std::optional<CodeValidationStrategy> parsed;  // from_string
  CodeValidationStrategy resolved;
  Lines lines;
};
// Makes a failure report name the row rather than print raw memory.
void PrintTo(const StrategyCase& c, std::ostream* os) { *os << c.name; }

class CodeValidationStrategyTest : public ::testing::TestWithParam<StrategyCase> {};

TEST_P(CodeValidationStrategyTest, ResolvesWithTheDevContainerAsDefault) {
  const StrategyCase& c = GetParam();
  // Runs before the capture starts, so `lines` describes the output of the resolver alone.
  EXPECT_EQ(code_validation_strategy_from_string(c.value), c.parsed);
  data::RirorerTask task;
  task.codeValidationStrategy = c.value;
  rirorer::testing::LogCapture capture("rirorer.workflow.code_validation_strategy", logging::DEBUG, rirorer::testing::Propagation::stop);
  EXPECT_EQ(resolve_code_validation_strategy(task), c.resolved);
  // The whole list is compared, so a row with no lines demands silence.
  EXPECT_EQ(capture.logged_lines(), c.lines);
}

// The text is trimmed and upper-cased before it is compared, but a hyphen does not stand for an
// underscore. The warning-like line quotes the text as given, with its white space. In the last
// row the bytes C4 B1 are the dotless i (U+0131), whose upper case is the plain I, so upper-casing
// of ASCII letters alone would miss the match. The c after the first one is written \x63 because a
// plain c is a hex digit and would be read as part of the escape \xB1.
INSTANTIATE_TEST_SUITE_P(
    Table, CodeValidationStrategyTest,
    ::testing::Values(
        StrategyCase{"Absent", std::nullopt, std::nullopt, CodeValidationStrategy::DEV_CONTAINER, {}},
        StrategyCase{"Empty", "", std::nullopt, CodeValidationStrategy::DEV_CONTAINER, {}},
        StrategyCase{"PaddedLowerCaseDevContainer", " dev_container ", CodeValidationStrategy::DEV_CONTAINER,
                     CodeValidationStrategy::DEV_CONTAINER,
                     {{logging::DEBUG_UI, "Resolved code validation strategy: DEV_CONTAINER"}}},
        StrategyCase{"LowerCaseStaticAnalysis", "static_analysis", CodeValidationStrategy::STATIC_ANALYSIS,
                     CodeValidationStrategy::STATIC_ANALYSIS,
                     {{logging::DEBUG_UI, "Resolved code validation strategy: STATIC_ANALYSIS"}}},
        StrategyCase{"Hyphenated", "DEV-CONTAINER", std::nullopt, CodeValidationStrategy::DEV_CONTAINER,
                     {{logging::DEBUG_UI, "Unrecognized codeValidationStrategy 'DEV-CONTAINER', defaulting to DEV_CONTAINER"}}},
        StrategyCase{"WhiteSpaceOnly", " \t", std::nullopt, CodeValidationStrategy::DEV_CONTAINER,
                     {{logging::DEBUG_UI, "Unrecognized codeValidationStrategy ' \t', defaulting to DEV_CONTAINER"}}},
        StrategyCase{"DotlessIUpperCasesLikeThePlatform", "stat\xC4\xB1\x63_analys\xC4\xB1s",
                     CodeValidationStrategy::STATIC_ANALYSIS, CodeValidationStrategy::STATIC_ANALYSIS,
                     {{logging::DEBUG_UI, "Resolved code validation strategy: STATIC_ANALYSIS"}}}),
    [](const auto& info) { return info.param.name; });

// Comparing a member with text is exact: the lower-case spelling that the parser accepts is not
// equal here.
TEST(CodeValidationStrategyText, MembersAreTheirNames) {
  EXPECT_TRUE(CodeValidationStrategy::DEV_CONTAINER == "DEV_CONTAINER");
  EXPECT_TRUE(CodeValidationStrategy::STATIC_ANALYSIS == "STATIC_ANALYSIS");
  EXPECT_FALSE(CodeValidationStrategy::STATIC_ANALYSIS == "static_analysis");
}

}  // namespace
}  // namespace rirorer::workflow
