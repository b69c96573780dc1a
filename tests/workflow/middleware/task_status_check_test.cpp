/*
 * Pins down the task status check made before a workflow node runs. Each case builds a task with a
 * chosen status, hands it to the check with a node name and a graph state, then looks at the two
 * effects the check can have: lines on its logger and a thrown StopExecutionException. Statuses
 * that do not stop must leave no trace at all, while a stopping one must log two lines and throw
 * an exception that carries its own snapshot of the state.
 */
#include "workflow/middleware/task_status_check.hpp"

#include "testing/log_capture.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"
#include "workflow/state/run_test_cases_state.hpp"

namespace rirorer::workflow::middleware {
namespace {

using rirorer::testing::LoggedLine;
using rirorer::testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TaskStatusCheck : public ::testing::Test {
 protected:
  // An absent status (nullopt) and an empty one ("") are different inputs, so the parameter is
  // optional. The fixed id "task-7" reappears in the expected messages below.
  static data::RirorerTask task_with(std::optional<std::string> status) {
    data::RirorerTask task;
    task.id = "task-7";
    task.status = std::move(status);
    return task;
  }
  // Captures from DEBUG upwards, so an expectation of no lines also rules out low-level chatter
  // from the check.
  LogCapture log_{"rirorer.workflow.middleware.task_status_check", logging::DEBUG, rirorer::testing::Propagation::stop};
};

TEST(ShouldStopExecution, OnlyTheThreeStopStatuses) {
  for (std::string_view status : {"TERMINATED", "USER_INTERRUPTED", "FAILURE"})
    EXPECT_TRUE(should_stop_execution(status)) << status;
  // The match is on the whole string and is case-sensitive: TECHNICAL_FAILURE and AI_FAILURE
  // contain FAILURE yet do not stop, and neither does lower-case "failure".
  for (std::string_view status :
       {"SUCCESS", "IN_PROGRESS", "TECHNICAL_FAILURE", "AI_FAILURE", "UPDATES_REQUESTED", "failure", ""})
    EXPECT_FALSE(should_stop_execution(status)) << status;
  EXPECT_FALSE(should_stop_execution(std::nullopt));
}

// Three ways of having no status are covered: no task, a task without a status, and a task with an
// empty one. A throw from any of them would fail the test, as nothing here catches it.
TEST_F(TaskStatusCheck, NothingToCheckReturnsQuietly) {
  const state::FixIssueGraphState state;
  check_and_raise_stop_execution(nullptr, "Start App", state);
  data::RirorerTask no_status = task_with(std::nullopt);
  check_and_raise_stop_execution(&no_status, "Start App", state);
  data::RirorerTask empty_status = task_with("");
  check_and_raise_stop_execution(&empty_status, "Start App", state);
  EXPECT_THAT(log_.logged_lines(), IsEmpty());
}

TEST_F(TaskStatusCheck, StatusesThatGoOnReturnQuietly) {
  // SUCCESS does not stop the run, and "terminated" shows that the case of the letters counts here
  // too.
  for (const char* status : {"IN_PROGRESS", "UPDATES_REQUESTED", "SUCCESS", "terminated"}) {
    data::RirorerTask task = task_with(status);
    EXPECT_NO_THROW(check_and_raise_stop_execution(&task, "Start App", state::FixIssueGraphState{})) << status;
  }
  EXPECT_THAT(log_.logged_lines(), IsEmpty());
}

// Pairs the raw status text of a task with the enum member the exception must report for it.
struct StatusStopCase {
  std::string status;
  StopExecutionStatus member;
};
// GoogleTest finds this by argument-dependent lookup and prints the status in failure output
// instead of the raw bytes of the struct.
void PrintTo(const StatusStopCase& c, std::ostream* os) { *os << c.status; }

// TaskStatusCheck already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StopStatuses : public TaskStatusCheck, public ::testing::WithParamInterface<StatusStopCase> {};

TEST_P(StopStatuses, LogTwoLinesAndThrow) {
  data::RirorerTask task = task_with(GetParam().status);
  state::FixIssueGraphState state;
  state.test_cases_run_details_url = "https://runs/1";
  try {
    check_and_raise_stop_execution(&task, "Run Test Cases", state);
    // Reached only when the check returned normally. FAIL leaves the test by returning, so the
    // handler below does not swallow it.
    FAIL() << "no exception";
  } catch (const StopExecutionException& e) {
    EXPECT_EQ(e.status(), GetParam().member);
    EXPECT_EQ(e.status_value(), GetParam().status);
    EXPECT_EQ(std::string(e.what()),
              "Task task-7 has been " + GetParam().status + ". Stopping execution at node 'Run Test Cases'.");
  }
  // ElementsAre fixes both number and order: the user-facing line with the task id comes first,
  // then the INFO line with the node name.
  EXPECT_THAT(log_.logged_lines(),
              ElementsAre(LoggedLine{logging::INFO_UI, "Rirorer task task-7 status is " + GetParam().status +
                                                      ". Current execution is being stopped and entering into idle "
                                                      "mode."},
                          LoggedLine{logging::INFO, "Cancelling execution of node 'Run Test Cases' due to task status."}));
}

INSTANTIATE_TEST_SUITE_P(Table, StopStatuses,
                         ::testing::Values(StatusStopCase{"TERMINATED", StopExecutionStatus::TERMINATED},
                                           StatusStopCase{"USER_INTERRUPTED", StopExecutionStatus::USER_INTERRUPTED},
                                           StatusStopCase{"FAILURE", StopExecutionStatus::FAILURE}),
                         [](const auto& info) { return info.param.status; });

// Returns the exception by value so that a test can inspect it after the handler has ended. A
// check that returns normally becomes a logic_error, and exceptions of other types pass straight
// through.
StopExecutionException caught(const std::function<void()>& check) {
  try {
    check();
  } catch (const StopExecutionException& e) {
    return e;
  }
  throw std::logic_error("the check did not stop");
}

TEST_F(TaskStatusCheck, AbsentOrEmptyStateBecomesAnEmptyRecord) {
  data::RirorerTask task = task_with("TERMINATED");
  // The state type is spelled out because it cannot be deduced from nullptr.
  StopExecutionException absent = caught(
      [&] { check_and_raise_stop_execution<state::FixIssueGraphState>(&task, "n", nullptr); });
  EXPECT_TRUE(absent.has_state());
  EXPECT_TRUE(absent.state_keys().empty());
  // Even without a state the exception holds a record of the requested type, so readers need no
  // special case for a missing one.
  ASSERT_NE(absent.state_as<state::FixIssueGraphState>(), nullptr);

  StopExecutionException empty =
      caught([&] { check_and_raise_stop_execution(&task, "n", state::FixIssueGraphState{}); });
  EXPECT_TRUE(empty.has_state());
  EXPECT_TRUE(empty.state_keys().empty());
}

TEST_F(TaskStatusCheck, TheStateIsACopyOfTheMomentOfTheStop) {
  data::RirorerTask task = task_with("FAILURE");
  state::RunTestCasesState state;
  state.issue_id = "42";
  state.rollback_retry_count = 1;
  StopExecutionException e = caught([&] { check_and_raise_stop_execution(&task, "n", state); });
  // Changing the source after the throw separates a copy from a reference: the carried record must
  // still say "42" and know nothing of the later commit.
  state.issue_id.reset();
  state.first_bad_commit = "abc";
  const auto* carried = e.state_as<state::RunTestCasesState>();
  ASSERT_NE(carried, nullptr);
  EXPECT_EQ(carried->issue_id, "42");
  EXPECT_FALSE(carried->first_bad_commit.has_value());
  // Only fields that were set count as keys, so the two filled in before the stop are listed and
  // first_bad_commit is not.
  EXPECT_THAT(e.state_keys(), ElementsAre("issue_id", "rollback_retry_count"));
}

}  // namespace
}  // namespace rirorer::workflow::middleware
