// The execution result of a run and the closing lines of a task whose
// application stays reachable.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/log_capture.hpp"
#include "workflow/node_action/core/access_new_feature_node.hpp"
#include "workflow/node_action/core/collect_execution_result_node.hpp"

namespace rirorer::workflow::node_action {
namespace {

using rirorer::testing::LogCapture;
using Lines = std::vector<rirorer::testing::LoggedLine>;
using state::FailureEntry;
using state::FailureStateFields;
using state::RirorerExecutionResult;

// The cases below fill this by position, so a new field in the middle would shift the values after
// it.
struct ResultCase {
  std::string name;
  std::optional<FailureStateFields> failure_state;
  // Absent and false lead to the same result; only true marks a run that did not complete.
  std::optional<bool> not_completed;
  RirorerExecutionResult result;
  // The line expected between the opening and the closing one; completed runs have none.
  std::optional<std::string> reason_line;
};
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

// Puts one entry in both places, the list and the critical slot, as a standing failure. Either
// part may be absent, which is how the cases reach each form of the message.
FailureStateFields critical(std::optional<std::string> node, std::optional<std::string> reason) {
  const FailureEntry entry{std::move(node), std::move(reason)};
  return FailureStateFields{std::vector<FailureEntry>{entry}, entry};
}

class ExecutionResult : public ::testing::TestWithParam<ResultCase> {};

// The critical failure is asked first and the incomplete run second; with both present, the log
// names only the failure. Earlier failures in the list do not count once the critical slot is
// empty.
TEST_P(ExecutionResult, DecidesFromTheStandingFailureThenTheIncompleteRun) {
  const ResultCase& c = GetParam();
  FixTaskState state;
  state.failure_state = c.failure_state;
  state.test_cases_run_not_completed = c.not_completed;
  state.test_cases_run_errors = std::vector<data::Error>{data::Error{}};  // never looked at
  // A result from before is already in the state. Incomplete cases must replace it, and completed
  // ones must still write it, since the update is compared with a state holding only this key.
  state.rirorer_execution_result = std::optional<RirorerExecutionResult>(RirorerExecutionResult::EXECUTION_COMPLETED);
  LogCapture log("rirorer.workflow.node_action.core.collect_execution_result_node");

  const FixTaskState result = CollectExecutionResultNode().invoke(state);

  FixTaskState expected;
  expected.rirorer_execution_result = std::optional<RirorerExecutionResult>(c.result);
  EXPECT_EQ(result, expected);
  Lines lines{{logging::DEBUG_UI, "Collecting rirorer execution result"}};
  // The reason comes before the result line, so its place in the log is checked as well.
  if (c.reason_line) lines.push_back({logging::DEBUG_UI, *c.reason_line});
  lines.push_back({logging::DEBUG_UI, "Execution result: " + std::string(core::to_text(c.result))});
  EXPECT_EQ(log.logged_lines(), lines);
}

// The message depends on which parts the entry has: node and reason give "[Run Test Cases] no
// final status", a reason alone stands without brackets, a node alone gives "critical failure from
// Implement Fix", and neither gives plain "critical failure".
INSTANTIATE_TEST_SUITE_P(
    Table, ExecutionResult,
    ::testing::Values(
        ResultCase{"NothingRecordedIsCompleted", std::nullopt, std::nullopt, RirorerExecutionResult::EXECUTION_COMPLETED,
                   std::nullopt},
        ResultCase{"ClearedFailureWithEarlierFailuresIsCompleted",
                   FailureStateFields{std::vector<FailureEntry>{{"Start Application", "x"}}, std::nullopt}, false,
                   RirorerExecutionResult::EXECUTION_COMPLETED, std::nullopt},
        ResultCase{"NodeAndReason", critical("Run Test Cases", "no final status"), std::nullopt,
                   RirorerExecutionResult::EXECUTION_INCOMPLETE, "Critical failure detected: [Run Test Cases] no final status"},
        ResultCase{"ReasonOnly", critical(std::nullopt, "no final status"), std::nullopt,
                   RirorerExecutionResult::EXECUTION_INCOMPLETE, "Critical failure detected: no final status"},
        ResultCase{"NodeOnly", critical("Implement Fix", std::nullopt), std::nullopt,
                   RirorerExecutionResult::EXECUTION_INCOMPLETE,
                   "Critical failure detected: critical failure from Implement Fix"},
        ResultCase{"Neither", critical(std::nullopt, std::nullopt), std::nullopt,
                   RirorerExecutionResult::EXECUTION_INCOMPLETE, "Critical failure detected: critical failure"},
        ResultCase{"FailureWinsOverTheIncompleteRun", critical("Run Test Cases", "r"), true,
                   RirorerExecutionResult::EXECUTION_INCOMPLETE, "Critical failure detected: [Run Test Cases] r"},
        ResultCase{"IncompleteRunWithoutFailure", std::nullopt, true, RirorerExecutionResult::EXECUTION_INCOMPLETE,
                   "Test case run did not complete after trigger retries"}),
    [](const auto& info) { return info.param.name; });

struct AccessCase {
  std::string name;
  // The outer optional says whether the key is present, the inner one whether its value is null.
  std::optional<std::optional<std::vector<std::string>>> urls;
  Lines lines;
};
void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class AccessNewFeature : public ::testing::TestWithParam<AccessCase> {};

// The node only logs: whatever the addresses are, the state it got has to come back whole.
TEST_P(AccessNewFeature, ShowsEveryAddressOrWarnsAndReturnsTheStateItGot) {
  const AccessCase& c = GetParam();
  FixTaskState state;
  state.deployed_app_urls = c.urls;
  // Gives the state some content even when the addresses are absent, so an empty update would not
  // pass for the input.
  state.issue_id = "42";
  LogCapture log("rirorer.workflow.node_action.core.access_new_feature_node");
  EXPECT_EQ(AccessNewFeatureNode().invoke(state), state);
  Lines lines{{logging::INFO_UI, "Node Action: ---ACCESS THE NEW FEATURE---"}};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(log.logged_lines(), lines);
}

// Shared by the three cases with nothing to show, which must look alike to the user.
const Lines kNotAvailable{{logging::WARN_UI, "Deployed app URL is not available."}};

// std::nullopt leaves the outer optional empty, while std::optional<std::vector<std::string>>()
// fills it with an empty inner one, so "Absent" and "Null" are different inputs. A list that is
// present but has no entries also gets the warning. With two addresses, one line is logged for
// each, in list order.
INSTANTIATE_TEST_SUITE_P(
    Table, AccessNewFeature,
    ::testing::Values(AccessCase{"Absent", std::nullopt, kNotAvailable},
                      AccessCase{"Null", std::optional<std::vector<std::string>>(), kNotAvailable},
                      AccessCase{"Empty", std::vector<std::string>{}, kNotAvailable},
                      AccessCase{"TwoUrlsInOrder", std::vector<std::string>{"https://a.test", "https://b.test"},
                                 {{logging::INFO_UI, "Access the new feature at: https://a.test"},
                                  {logging::INFO_UI, "Access the new feature at: https://b.test"}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::node_action
