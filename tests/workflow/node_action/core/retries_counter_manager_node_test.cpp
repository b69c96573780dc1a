// The retry-counter node over the three records it serves: the fix-task
// state, its test-run view and the pull-request state.
#include "workflow/node_action/core/retries_counter_manager_node.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "workflow/state/git_pr_state.hpp"
#include "workflow/state/run_test_cases_state.hpp"

namespace rirorer::workflow::node_action {
namespace {

using rirorer::testing::LogCapture;
using Lines = std::vector<rirorer::testing::LoggedLine>;
using state::FailureEntry;
using state::FailureStateFields;
using state::RunTestCasesState;

constexpr const char* kRetriesCounterManagerLogger = "rirorer.workflow.node_action.core.retries_counter_manager_node";
// The failure that stands when a counter node runs; raising a counter clears it from the critical
// slot, while the list keeps it.
const FailureEntry kCritical{"Run Test Cases", "tests failed"};
const FailureEntry kEarlierFailure{"Implement Fix", "agent failed"};

// The five counter nodes of the graphs, on the test-run view.
struct CounterCase {
  std::string name;
  // The counter to raise by one; absent for a node that only resets.
  std::optional<std::string> retry_key;
  // The counter to set to zero; absent for a node that only raises.
  std::optional<std::string> reset_counter_key;
  RunTestCasesState before;  // besides failure_state, which holds kCritical and two failures
  RunTestCasesState update;  // besides failure_state
  // True in the cases that raise a counter and false in the one that only resets: a new try takes
  // away the standing failure, a reset does not.
  bool clears_failure = false;
  Lines ui_lines;  // the DEBUG_UI lines, in order
};
void PrintTo(const CounterCase& c, std::ostream* os) { *os << c.name; }

// Sets the three counters of the view and nothing else. An empty argument leaves the key absent,
// which in an update means it was not written.
RunTestCasesState counters(std::optional<int> start, std::optional<int> ai, std::optional<int> rollback) {
  RunTestCasesState s;
  s.start_app_retry_count = start;
  s.ai_iteration_retry_count = ai;
  s.rollback_retry_count = rollback;
  return s;
}

class Counters : public ::testing::TestWithParam<CounterCase> {};

// The update may hold only the counters the node was built for, plus the failure record when a
// counter is raised. A counter that the case sets but the node does not name must not appear in
// it.
TEST_P(Counters, RaiseThenResetAndReturnOnlyTheirKeys) {
  const CounterCase& c = GetParam();
  RunTestCasesState state = c.before;
  state.failure_state = FailureStateFields{std::vector<FailureEntry>{kEarlierFailure, kCritical}, kCritical};
  // A key the node has no business with; as the expected update lacks it, returning it would fail
  // the case.
  state.issue_id = "42";
  // Kept to show that invoke leaves its input alone and puts the new numbers in the returned
  // record only.
  const RunTestCasesState copy = state;
  LogCapture log(kRetriesCounterManagerLogger);

  const RunTestCasesState result = RetryCounterManagerNode<RunTestCasesState>(c.retry_key, c.reset_counter_key).invoke(state);

  RunTestCasesState expected = c.update;
  // The list stays complete and only the critical slot is emptied; in the reset-only case the key
  // is missing from the update altogether.
  if (c.clears_failure) expected.failure_state = FailureStateFields{std::vector<FailureEntry>{kEarlierFailure, kCritical}, std::nullopt};
  EXPECT_EQ(result, expected);
  EXPECT_EQ(state, copy);
  Lines ui;
  // Only the DEBUG_UI lines are compared, so lines at other levels neither help nor harm here.
  for (const auto& line : log.logged_lines())
    if (line.level == logging::DEBUG_UI) ui.push_back(line);
  EXPECT_EQ(ui, c.ui_lines);
}

// An absent counter counts as 0, so the first raise gives 1. The rollback case raises 0 to 1 and
// sets the other counter from 5 to 0. When one key is named for both, the order shows: 2 is raised
// to 3 and then reset, so the update holds 0. In the opposite order it would end at 1.
INSTANTIATE_TEST_SUITE_P(
    Table, Counters,
    ::testing::Values(
        CounterCase{"IncreaseStartAppRetryFromAbsent", "start_app_retry_count", std::nullopt, counters({}, {}, {}),
                    counters(1, {}, {}), true,
                    {{logging::DEBUG_UI, "Increasing retries for key: start_app_retry_count to 1"}}},
        CounterCase{"IncreaseAiIterationRetryFromTwo", "ai_iteration_retry_count", std::nullopt, counters({}, 2, {}),
                    counters({}, 3, {}), true,
                    {{logging::DEBUG_UI, "Increasing retries for key: ai_iteration_retry_count to 3"}}},
        CounterCase{"IncreaseRollbackRetryRaisesThenResets", "rollback_retry_count", "ai_iteration_retry_count",
                    counters({}, 5, 0), counters({}, 0, 1), true,
                    {{logging::DEBUG_UI, "Increasing retries for key: rollback_retry_count to 1"},
                     {logging::DEBUG_UI, "Resetting retries for key: ai_iteration_retry_count to 0"}}},
        CounterCase{"ResetStartAppRetryLeavesTheFailureStanding", std::nullopt, "start_app_retry_count",
                    counters(2, {}, {}), counters(0, {}, {}), false,
                    {{logging::DEBUG_UI, "Resetting retries for key: start_app_retry_count to 0"}}},
        CounterCase{"OneKeyNamedTwiceEndsAtZero", "start_app_retry_count", "start_app_retry_count",
                    counters(2, {}, {}), counters(0, {}, {}), true,
                    {{logging::DEBUG_UI, "Increasing retries for key: start_app_retry_count to 3"},
                     {logging::DEBUG_UI, "Resetting retries for key: start_app_retry_count to 0"}}}),
    [](const auto& info) { return info.param.name; });

// With nothing to count, the node returns the entire state instead of an update, and the standing
// failure is not cleared. Both loop values have to be logged as "None".
TEST(CountersWithoutKeys, ReturnTheStateAsItIs) {
  for (const auto& empty : {std::optional<std::string>(), std::optional<std::string>("")}) {
    RunTestCasesState state = counters(2, 3, 1);
    state.failure_state = FailureStateFields{std::vector<FailureEntry>{kCritical}, kCritical};
    LogCapture log(kRetriesCounterManagerLogger);
    EXPECT_EQ(RetryCounterManagerNode<RunTestCasesState>(empty, empty).invoke(state), state);
    EXPECT_EQ(log.logged_lines(),
              (Lines{{logging::DEBUG, "Node Action: ---MANAGING RETRIES increase key: None AND reset key: None---"},
                     {logging::DEBUG, "No retry key or reset counter key provided. Returning state as is."}}));
  }
}

// This state's expected update holds the commit count alone, with no failure record beside it. The
// reset key is left out here. A count of 4 becomes 5, and an absent one becomes 1.
TEST(CountersOnThePullRequestState, RaiseTheCommitCountWithoutAFailureRecord) {
  state::GitPRState state;
  state.commit_retry_count = 4;
  state::GitPRState expected;
  expected.commit_retry_count = 5;
  EXPECT_EQ(RetryCounterManagerNode<state::GitPRState>("commit_retry_count").invoke(state), expected);
  state::GitPRState fresh;
  // The same expected record is used again, with only the count changed for the fresh state.
  expected.commit_retry_count = 1;
  EXPECT_EQ(RetryCounterManagerNode<state::GitPRState>("commit_retry_count").invoke(fresh), expected);
}

// On the task state, raising a counter writes the failure record even when there was none before,
// with both fields empty. The clean-up node does the same.
TEST(CountersOnTheTaskState, WriteAnEmptyFailureRecordWhenThereWasNone) {
  state::FixIssueGraphState expected;
  expected.start_app_retry_count = 1;
  expected.failure_state = FailureStateFields{std::nullopt, std::nullopt};
  EXPECT_EQ(RetryCounterManagerNode<state::FixIssueGraphState>("start_app_retry_count").invoke({}), expected);
}

// A key the record does not declare as a counter fails when the node is built.
struct UnknownKey {
  std::string name;
  std::optional<std::string> retry_key;
  std::optional<std::string> reset_counter_key;
};
void PrintTo(const UnknownKey& c, std::ostream* os) { *os << c.name; }

class UnknownKeys : public ::testing::TestWithParam<UnknownKey> {};

// The check belongs to the constructor: no state is passed and invoke is not called, so a wrong
// key shows up when a graph is put together and not in the middle of a run.
TEST_P(UnknownKeys, FailWhenTheNodeIsBuilt) {
  const UnknownKey& c = GetParam();
  try {
    RetryCounterManagerNode<state::GitPRState> node(c.retry_key, c.reset_counter_key);
    // Reached only if the constructor accepted the key.
    FAIL() << "built";
  } catch (const core::KeyError& error) {
    // Each row gives exactly one of the two keys, and the message has to name that one.
    const std::string key = c.retry_key ? *c.retry_key : *c.reset_counter_key;
    EXPECT_STREQ(error.what(), ("Unknown retry counter key: " + key).c_str());
  }
}

// The first key is a real counter of the test-run view but not of the pull-request state, so keys
// are judged by the record the node is built for. The second row goes through the reset key, which
// is checked as strictly as the retry key.
INSTANTIATE_TEST_SUITE_P(Table, UnknownKeys,
                         ::testing::Values(UnknownKey{"NotInTheRecord", "rollback_retry_count", std::nullopt},
                                           UnknownKey{"NotACounter", std::nullopt, "issue_id"},
                                           UnknownKey{"Misspelt", "commit_retry_cuont", std::nullopt}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::node_action
