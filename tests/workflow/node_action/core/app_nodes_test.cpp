// Start, stop and clean-up of the runner application, through the task's
// real customer projects whose runner is the shared fake.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/log_capture.hpp"
#include "workflow/node_action/core/cleanup_start_app_node.hpp"
#include "workflow/node_action/core/start_app_node.hpp"
#include "workflow/node_action/core/stop_app_node.hpp"
#include "testing/workflow/customer_project_manager/real_projects.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::workflow::node_action {
namespace {

using rirorer::testing::LogCapture;
using Lines = std::vector<rirorer::testing::LoggedLine>;
using Calls = std::vector<std::string>;
using state::FailureEntry;
using state::FailureStateFields;

// Each test hands one of these names to LogCapture, and the tests that compare logged_lines() want
// the whole list in order. A node that logs under another name, or adds a line under its own,
// fails them.
constexpr const char* kStartLogger = "rirorer.workflow.node_action.core.start_app_node";
constexpr const char* kStopLogger = "rirorer.workflow.node_action.core.stop_app_node";
constexpr const char* kCleanupLogger = "rirorer.workflow.node_action.core.cleanup_start_app_node";
// One text serves as the fake's failure and as the tail of two expected log lines, after "Failed
// to start app: " and after "Start app error details: ", so the node has to pass the message on
// unaltered.
const std::string kStartFailure = "Failed to start application: http://localhost:3000";

// GoogleTest builds a new fixture for each test, so every test starts with its own project,
// manager and call record. The fail_ fields of the runner factory are set later, in the test
// bodies, and must be set before the node is invoked.
class AppNodes : public ::testing::Test {
 protected:
  AppNodes() {
    projects.add("app");
    manager = projects.manager();
  }
  // The skip cases expect this list to be empty although the fixture has already made the manager.
  // So "build" is recorded when a node first makes use of the runner, not when the manager comes
  // into being.
  Calls& calls() { return projects.runner_factory->calls; }

  // Declared before the manager and therefore destroyed after it.
  testing::RealProjects projects;
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> manager;
};

// ---- start ----------------------------------------------------------------------------------

struct StartCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // characters GoogleTest accepts in names.
  std::string name;
  bool app_already_started = false;
  // The count of retries already made, so the log shows one more: absent is attempt 1, and 2 is
  // attempt 3.
  std::optional<int> start_app_retry_count;
  // A flag that the log shows as a number: absent gives "0" clean-ups, true gives "1".
  std::optional<bool> cleanup_attempted;
  // The message the fake's run fails with; when absent, the run succeeds.
  std::optional<std::string> fail_run;
  bool fail_run_port_held = false;  // the start refused for a port another process holds
  std::optional<bool> start_app_errors;  // the update's value; absent: the state comes back as it was
  std::optional<bool> start_app_port_held;  // the update's held-port mark
  // The complete log of the node, with level and text, in order.
  Lines lines;
  Calls calls;
};
// GoogleTest finds this overload by the argument's type and prints the case's name in a failure,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// Builds the log of a start that is really tried: the header, the retry block and then the
// outcome. Both numbers come in as text, as the node should print them, so a case states the shown
// attempt and not the stored count.
Lines start_lines(const std::string& attempt, const std::string& cleanups, const Lines& outcome) {
  Lines lines{{logging::INFO_UI, "Node Action: ---STARTING APP---"},
              {logging::INFO_UI, "Starting all apps..."},
              {logging::DEBUG_UI, "════════ Start app — retry context ══════════"},
              {logging::DEBUG_UI, "  ▸ Start Application current attempt: " + attempt},
              {logging::DEBUG_UI, "  ▸ Cleanup retries so far: " + cleanups},
              {logging::DEBUG_UI, "════════════════════════════════════════════════"}};
  lines.insert(lines.end(), outcome.begin(), outcome.end());
  return lines;
}

// The parameter interface is mixed in on its own because AppNodes already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class StartApp : public AppNodes, public ::testing::WithParamInterface<StartCase> {};

// Each case runs the node once and checks three things together: the returned update, the full log
// and the calls that reached the runner.
TEST_P(StartApp, StartsThroughTheProjectsAndRecordsOnlyTheFlag) {
  const StartCase& c = GetParam();
  projects.runner_factory->fail_run = c.fail_run;
  projects.runner_factory->fail_run_port_held = c.fail_run_port_held;
  // Both start marks begin as true. A start that is tried must therefore write its own values,
  // even when they are false, while a skipped start must hand the old ones back untouched.
  FixTaskState state;
  state.start_app_errors = true;  // an earlier failed start
  state.start_app_port_held = true;  // an earlier start's mark, never read for this one
  state.start_app_retry_count = c.start_app_retry_count;
  state.cleanup_attempted = c.cleanup_attempted;
  // Capturing has to begin before the node runs, or its first lines would be lost.
  LogCapture log(kStartLogger);

  const FixTaskState result = StartAppNode(manager, c.app_already_started).invoke(state);

  // This asks whether the case names a value, not whether the value is true: a successful start
  // has false here and still takes this branch.
  if (c.start_app_errors) {
    // Starts empty and gets only the two start keys. With a retry count of 2 in the input, a node
    // that copied the count into its update would fail the comparison.
    FixTaskState expected;
    expected.start_app_errors = c.start_app_errors;
    expected.start_app_port_held = c.start_app_port_held;
    EXPECT_EQ(result, expected) << "the retry keys are shown, never written";
  } else {
    EXPECT_EQ(result, state);
  }
  EXPECT_EQ(log.logged_lines(), c.lines);
  EXPECT_EQ(calls(), c.calls);
}

// The third case shows how the numbers are derived: a count of 2 with cleanup_attempted true is
// logged as attempt 3 with 1 clean-up. The two failing cases differ only in the held-port mark;
// their log lines and calls are the same, so only the returned state tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Table, StartApp,
    ::testing::Values(
        StartCase{.name = "AlreadyStartedSkipsWithoutACall",
                  .app_already_started = true,
                  .lines = {{logging::INFO_UI, "Node Action: ---STARTING APP---"},
                            {logging::INFO_UI, "App was already started. Skipping start."}}},
        StartCase{.name = "NoRetryKeysShowTheFirstAttempt",
                  .start_app_errors = false,
                  .start_app_port_held = false,
                  .lines = start_lines("1", "0", {{logging::INFO_UI, "App started successfully"}}),
                  .calls = {"build", "run(true)"}},
        StartCase{.name = "CountTwoAfterACleanupShowsTheThirdAttempt",
                  .start_app_retry_count = 2,
                  .cleanup_attempted = true,
                  .start_app_errors = false,
                  .start_app_port_held = false,
                  .lines = start_lines("3", "1", {{logging::INFO_UI, "App started successfully"}}),
                  .calls = {"build", "run(true)"}},
        StartCase{.name = "ARaisingStartIsRecordedAsStartErrors",
                  .fail_run = kStartFailure,
                  .start_app_errors = true,
                  .start_app_port_held = false,
                  .lines = start_lines("1", "0",
                                       {{logging::ERROR_UI, "Failed to start app: " + kStartFailure},
                                        {logging::DEBUG_UI, "Start app error details: " + kStartFailure}}),
                  .calls = {"build", "run(true)"}},
        // Through the real projects, which let the runner's error pass as it is.
        StartCase{.name = "AStartRefusedForAHeldPortIsMarked",
                  .fail_run = kStartFailure,
                  .fail_run_port_held = true,
                  .start_app_errors = true,
                  .start_app_port_held = true,
                  .lines = start_lines("1", "0",
                                       {{logging::ERROR_UI, "Failed to start app: " + kStartFailure},
                                        {logging::DEBUG_UI, "Start app error details: " + kStartFailure}}),
                  .calls = {"build", "run(true)"}}),
    [](const auto& info) { return info.param.name; });

// A start that fails with an ordinary error ends as start_app_errors in the state. The exit
// request must not be taken in that way, or the worker would carry on with the task after being
// told to end.
TEST_F(AppNodes, StartLetsTheWorkersExitRequestThrough) {
  // A before-start hook that meets the worker's exit request on its way.
  auto manager_with_hook = std::make_shared<customer_project_manager::CustomerProjectsManager>(
      manager->workdir, manager->projects, manager->runner_project(), [] { throw ExitRequest{15}; });
  // The second argument is false so that the node does not skip; otherwise the hook would not be
  // reached.
  EXPECT_THROW(StartAppNode(manager_with_hook, false).invoke(FixTaskState{}), ExitRequest);
  // The hook throws before the runner is touched, so not even "build" is recorded.
  EXPECT_THAT(calls(), ::testing::IsEmpty());
}

// ---- stop -----------------------------------------------------------------------------------

TEST_F(AppNodes, StopReturnsTheVeryStateItGotAndStopsOnlyWhenTheTaskStartedTheApp) {
  // One set key is enough to tell the same state handed back from an empty update.
  FixTaskState rollback_result;  // a state with only some keys
  rollback_result.pelverin_init_mode = state::PelverinInitMode::FORCE_REINITIALIZE;
  {
    // The inner block ends this capture before the second one begins, so each list holds the lines
    // of one invoke only.
    LogCapture log(kStopLogger);
    EXPECT_EQ(StopAppNode(true, manager).invoke(rollback_result), rollback_result);
    // The stop node logs at INFO, unlike the start node with its INFO_UI lines; the level is part
    // of the comparison.
    EXPECT_EQ(log.logged_lines(), (Lines{{logging::INFO, "Node Action: ---STOPPING APP---"},
                                         {logging::INFO, "App was already started. Skipping stop."}}));
    EXPECT_THAT(calls(), ::testing::IsEmpty());
  }
  LogCapture log(kStopLogger);
  EXPECT_EQ(StopAppNode(false, manager).invoke(rollback_result), rollback_result);
  EXPECT_EQ(log.logged_lines(),
            (Lines{{logging::INFO, "Node Action: ---STOPPING APP---"}, {logging::INFO, "Stopping app..."}}));
  // The skipped stop recorded nothing, so this exact list belongs to the second invoke alone.
  EXPECT_EQ(calls(), (Calls{"build", "stop"}));
}

// Unlike a failed start, which is recorded in the state, a failed stop comes out of invoke as an
// exception, and its message stays unchanged.
TEST_F(AppNodes, AFailingStopLeavesTheNode) {
  projects.runner_factory->fail_stop = "compose down failed";
  LogCapture log(kStopLogger);
  // EXPECT_THROW checks the type alone. The inner try reads the message and throws again, so that
  // the outer check still sees the exception.
  EXPECT_THROW(
      {
        try {
          StopAppNode(false, manager).invoke(FixTaskState{});
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "compose down failed");
          throw;
        }
      },
      std::runtime_error);
  // The announcement is still the last line, so the node logged nothing about the failure itself.
  EXPECT_EQ(log.messages().back(), "Stopping app...");
}

// ---- clean-up -------------------------------------------------------------------------------

struct CleanupCase {
  std::string name;
  std::optional<bool> cleanup_attempted;
  // The message the fake's cleanup fails with; when absent, the clean-up succeeds.
  std::optional<std::string> fail_cleanup;
  FixTaskState keys;  // the update besides failure_state
  Lines lines;
  Calls calls;
};
void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }

// An absent argument leaves its key out of the update, which is not the same as zero: a count of 0
// resets the start count, and no count leaves the stored 3 alone.
FixTaskState cleanup_keys(std::optional<bool> attempted, std::optional<int> count, std::optional<bool> failure) {
  FixTaskState keys;
  keys.cleanup_attempted = attempted;
  keys.start_app_retry_count = count;
  keys.cleanup_failure = failure;
  return keys;
}

// kStart is the failure that stands when the node runs, and kEarlier is history from another node;
// the two entries let the test see that the list is kept whole.
const FailureEntry kStart{"Start Application", "start failed"};
const FailureEntry kEarlier{"Implement Fix", "agent failed"};

class CleanupStartApp : public AppNodes, public ::testing::WithParamInterface<CleanupCase> {};

// The failure record is expected to change in the same way in all cases, so the table gives only
// the other keys. The clean-up itself is reached only when cleanup_attempted is not yet set.
TEST_P(CleanupStartApp, ClearsTheCriticalFailureOnEveryRoadAndCleansUpOncePerRun) {
  const CleanupCase& c = GetParam();
  projects.runner_factory->fail_cleanup = c.fail_cleanup;
  FixTaskState state;
  state.cleanup_attempted = c.cleanup_attempted;
  // A count other than zero, so that a reset to 0 shows up as a written key.
  state.start_app_retry_count = 3;
  state.failure_state = FailureStateFields{std::vector<FailureEntry>{kEarlier, kStart}, kStart};
  LogCapture log(kCleanupLogger);

  const FixTaskState result = CleanupStartAppNode(manager).invoke(state);

  FixTaskState expected = c.keys;
  // Only the critical failure is emptied. The list keeps both entries, kStart among them, so the
  // history of the run is not lost.
  expected.failure_state = FailureStateFields{std::vector<FailureEntry>{kEarlier, kStart}, std::nullopt};
  EXPECT_EQ(result, expected);
  EXPECT_EQ(log.logged_lines(), c.lines);
  EXPECT_EQ(calls(), c.calls);
}

// A clean-up that works writes attempted and count 0. One that fails writes attempted and
// cleanup_failure but no count, so the start's retries are not renewed. A failed clean-up
// therefore still uses up the one attempt.
INSTANTIATE_TEST_SUITE_P(
    Table, CleanupStartApp,
    ::testing::Values(
        CleanupCase{.name = "FirstCleanupGivesTheStartAFreshCount",
                    .keys = cleanup_keys(true, 0, std::nullopt),
                    .lines = {{logging::DEBUG_UI, "Node Action: ---CLEANING UP START APP---"},
                              {logging::DEBUG_UI, "Cleanup app for retries done."}},
                    .calls = {"build", "cleanup"}},
        CleanupCase{.name = "AlreadyAttemptedOnlyClearsTheFailure",
                    .cleanup_attempted = true,
                    .keys = cleanup_keys(std::nullopt, std::nullopt, std::nullopt),
                    .lines = {{logging::DEBUG_UI, "Node Action: ---CLEANING UP START APP---"},
                              {logging::DEBUG_UI, "Cleanup already attempted. Skipping cleanup."}}},
        CleanupCase{.name = "ARaisingCleanupKeepsTheCount",
                    .fail_cleanup = "docker builder prune failed",
                    .keys = cleanup_keys(true, std::nullopt, true),
                    .lines = {{logging::DEBUG_UI, "Node Action: ---CLEANING UP START APP---"},
                              {logging::ERROR_UI, "Failed to cleanup start app: docker builder prune failed"}},
                    .calls = {"build", "cleanup"}}),
    [](const auto& info) { return info.param.name; });

// With no failure record in the input, the update still carries one whose two fields are both
// empty, rather than leaving the key out.
TEST_F(AppNodes, CleanupWithoutAFailureRecordWritesAnEmptyOne) {
  const FixTaskState result = CleanupStartAppNode(manager).invoke(FixTaskState{});
  EXPECT_EQ(result.failure_state, (FailureStateFields{std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace rirorer::workflow::node_action
