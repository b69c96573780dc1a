/*
 * Runs one task at a time through SingleTaskExecutor against a fake platform and checks the
 * report, the log, the clean-ups and the return value for each way a run can end. The Executor
 * fixture holds the state that both sides share: its builders hand out the graph member at the
 * time of execute(), so a test sets graph first and then executes context(). The fake platform
 * records its calls as PlatformCall values, whose bodies are compared as exact text. The
 * parameterised suites add tables of endings, of failing graph builds and of leftover processes to
 * the same fixture.
 */
#include "workflow/runner/execution/single_task_executor.hpp"

#include <csignal>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/agent_sdk/agent_run_marker.hpp"
#include "support/process/errors.hpp"
#include "support/process/process_handle.hpp"

#include "testing/run_folder_test_support.hpp"
#include "testing/support/process/detached_process.hpp"
#include "task_loop_doubles.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::workflow::runner {
namespace {

using middleware::StopExecutionException;
using middleware::StopExecutionStatus;
using middleware::SystemFailureException;
using run_folder_test::RootLogCapture;
using rirorer::testing::FakeQuorveltaApiService;
using rirorer::testing::PlatformCall;
using test_doubles::chain;
using test_doubles::make_task;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The update of a node that opened a pull request and ran the tests.
FixTaskState results_update() {
  FixTaskState update;
  // owner/lib has a branch but no pull request URL. kResultsBody lists owner/app alone, so the
  // report must leave such entries out.
  update.repos_pull_request = state::RepoPullRequestDict{
      {"owner/app", data::RepoPullRequestState({.pr_url = "https://git.example/owner/app/pull/7", .pr_title = "Fix"})},
      {"owner/lib", data::RepoPullRequestState({.branch_name = "b"})}};
  update.test_cases_run_details_url = "https://platform.example/runs/9";
  return update;
}

// Keeps the results and adds a critical failure, to show that the status turns to FAILURE while
// the pull request and the run URL are still reported.
FixTaskState critical_failure_update() {
  FixTaskState update = results_update();
  update.failure_state = state::FailureStateFields{
      .failures = std::vector<state::FailureEntry>{{"Run Test Cases", "tests failed"}},
      .critical_failure = state::FailureEntry{"Run Test Cases", "tests failed"}};
  return update;
}

// The rest of a finish body after its status, closing brace included. A row puts
// {"status":"SUCCESS", or another status in front; since the comparison is textual, key order and
// spacing count.
constexpr const char* kResultsBody =
    R"("pullRequests":[{"url":"https://git.example/owner/app/pull/7","repoName":"owner/app","title":"Fix"}],)"
    R"("testCaseRunUrl":"https://platform.example/runs/9"})";

// The executors made here capture the fixture and work on its registry, so they must not outlive
// it.
class Executor : public ::testing::Test {
 protected:
  ProcessRegistry registry;
  RootLogCapture log;
  std::shared_ptr<FakeQuorveltaApiService> api = std::make_shared<FakeQuorveltaApiService>();
  std::vector<FixTaskWorkflowRequest> build_requests;
  std::vector<std::string> state_builder_tasks;
  // One node that changes nothing, for tests in which the graph does not matter.
  FixTaskGraph graph = chain({{"noop", [](const FixTaskState&) { return FixTaskState{}; }}});

  // Both builders record what they were asked for before they answer. They read the fixture
  // through this, so a graph assigned after the executor was made is still the one that runs.
  SingleTaskExecutor executor() {
    return SingleTaskExecutor(
        [this](const FixTaskWorkflowRequest& request) {
          build_requests.push_back(request);
          return graph;
        },
        [this](const std::shared_ptr<const data::RirorerTask>& task) {
          state_builder_tasks.push_back(task->id.value_or("None"));
          state::FixIssueGraphState initial;
          initial.issue_id = task->id;
          return initial;
        },
        registry);
  }

  // Every context shares the fixture's api, so calls of several runs add up in one list. The task
  // is copied into the context, and later changes to the caller's task have no effect.
  TaskExecutionContext context(data::RirorerTask task = make_task("task-1", "IN_PROGRESS")) {
    return TaskExecutionContext{.rirorer_task = std::make_shared<data::RirorerTask>(std::move(task)),
                                .quorvelta_api_service = api,
                                .config = std::make_shared<WorkflowConfig>()};
  }

  // Clean-ups are counted by their first log line; each comparison adds 0 or 1. A change to that
  // wording would make every expected count above zero fail.
  int cleanups() const {
    int n = 0;
    for (const auto& message : log.messages()) n += message == "Starting process cleanup...";
    return n;
  }
  int count(const std::string& message) const {
    int n = 0;
    for (const auto& m : log.messages()) n += m == message;
    return n;
  }
};

// ---- the outcome table ----

struct Outcome {
  std::string name;
  std::function<FixTaskState(const FixTaskState&)> last_node;
  std::vector<PlatformCall> calls;  // the one report
  // True only where the graph reaches its end, even with a critical failure. The roads that leave
  // by an exception give an empty result.
  bool returns_final_state;
  int cleanups;  // the runner's and the executor's
};
std::ostream& operator<<(std::ostream& os, const Outcome& c) { return os << c.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test next to the one Executor already has.
class ExecutorOutcome : public Executor, public ::testing::WithParamInterface<Outcome> {};

TEST_P(ExecutorOutcome, MakesExactlyOneReport) {
  // The node in front makes the check of the name below meaningful: the final state must carry
  // "last", the node that ended the run, and not "work".
  graph = chain({{"work", [](const FixTaskState&) { return FixTaskState{}; }}, {"last", GetParam().last_node}});
  auto ex = executor();
  const std::optional<TaskFinalState> result = ex.execute(context());
  // Compares the full list, so a second report fails just like a wrong one.
  EXPECT_THAT(api->calls(), ::testing::ElementsAreArray(GetParam().calls));
  EXPECT_EQ(result.has_value(), GetParam().returns_final_state);
  if (result) {
    EXPECT_EQ(result->node, "last");
  }
  EXPECT_EQ(cleanups(), GetParam().cleanups);
}

// A graph that ends by itself needs no clean-up; a node that throws leads to two. A stop and an
// ordinary error are finished with a status, whereas a system failure is refused, with title and
// reason joined by " | ". Empty texts are replaced, which gives "System Failure | Unknown reason".
INSTANTIATE_TEST_SUITE_P(
    Table, ExecutorOutcome,
    ::testing::Values(
        Outcome{"graph_ends", [](const FixTaskState&) { return results_update(); },
                {{"finish_rirorer_task", "task-1", std::string(R"({"status":"SUCCESS",)") + kResultsBody}},
                true,
                0},
        Outcome{"graph_ends_with_critical_failure", [](const FixTaskState&) { return critical_failure_update(); },
                {{"finish_rirorer_task", "task-1", std::string(R"({"status":"FAILURE",)") + kResultsBody}},
                true,
                0},
        Outcome{"stop_exception_with_state",
                [](const FixTaskState& state) -> FixTaskState {
                  // The exception takes the state with it, and that is how the results get into
                  // the TERMINATED report. The next row throws without a state, and its body holds
                  // the status alone.
                  FixTaskState carried = state;
                  graph::merge(carried, results_update());
                  throw StopExecutionException("Task task-1 has been TERMINATED.", StopExecutionStatus::TERMINATED,
                                               carried);
                },
                {{"finish_rirorer_task", "task-1", std::string(R"({"status":"TERMINATED",)") + kResultsBody}},
                false,
                2},
        Outcome{"stop_exception_without_state",
                [](const FixTaskState&) -> FixTaskState {
                  throw StopExecutionException("stopped", StopExecutionStatus::USER_INTERRUPTED);
                },
                {{"finish_rirorer_task", "task-1", R"({"status":"USER_INTERRUPTED"})"}}, false, 2},
        Outcome{"system_failure",
                [](const FixTaskState&) -> FixTaskState {
                  throw SystemFailureException("Repository unreachable", "git clone failed");
                },
                {{"refuse_rirorer_task", "task-1", "Repository unreachable | git clone failed"}}, false, 2},
        Outcome{"system_failure_without_texts",
                [](const FixTaskState&) -> FixTaskState { throw SystemFailureException("", ""); },
                {{"refuse_rirorer_task", "task-1", "System Failure | Unknown reason"}}, false, 2},
        Outcome{"other_error", [](const FixTaskState&) -> FixTaskState { throw std::runtime_error("node broke"); },
                {{"finish_rirorer_task", "task-1", R"({"status":"FAILURE"})"}}, false, 2}),
    [](const auto& info) { return info.param.name; });

TEST_F(Executor, LogsTheOutcomeOfANormalEnd) {
  graph = chain({{"last", [](const FixTaskState&) { return results_update(); }}});
  auto ex = executor();
  ex.execute(context());
  EXPECT_EQ(count("Task completed; validating final state"), 1);
  // Once when the outcome is known, once after the report.
  EXPECT_EQ(count("Task finished with status: SUCCESS"), 2);
}

TEST_F(Executor, ACriticalFailureIsLoggedAsAWarning) {
  graph = chain({{"last", [](const FixTaskState&) { return critical_failure_update(); }}});
  auto ex = executor();
  ex.execute(context());
  // The text joins the two parts of the failure entry as "[Run Test Cases] tests failed". Nothing
  // was thrown on this road, so the level is WARNING and not ERROR.
  EXPECT_TRUE(log.contains(logging::WARNING, "Task ended in failure per final_state: [Run Test Cases] tests failed"));
  EXPECT_EQ(count("Task finished with status: FAILURE"), 2);
}

TEST_F(Executor, AHandledStopOrErrorLogsTheStatusOnce) {
  graph = chain({{"last", [](const FixTaskState&) -> FixTaskState { throw std::runtime_error("x"); }}});
  auto ex = executor();
  ex.execute(context());
  // One line here against two at a normal end.
  EXPECT_EQ(count("Task finished with status: FAILURE"), 1);
  EXPECT_TRUE(log.contains(logging::ERROR, "Task failed with error: x"));
}

TEST_F(Executor, ARefusalLogsItsOutcome) {
  graph = chain({{"last", [](const FixTaskState&) -> FixTaskState { throw SystemFailureException("T", "R"); }}});
  auto ex = executor();
  ex.execute(context());
  EXPECT_TRUE(log.contains(logging::ERROR, "System failure while executing workflow: R"));
  EXPECT_TRUE(log.contains(logging::INFO, "System failure occurred and rirorer task was refused"));
  // From now on the fake answers a refusal with false. Log and calls still hold the first run, so
  // the size of 2 below means one refusal per run and no second try.
  api->refuse_answer = false;
  ex.execute(context());
  EXPECT_TRUE(log.contains(logging::ERROR, "System failure occurred, but failed to refuse rirorer task"));
  EXPECT_EQ(api->calls().size(), 2u);
  // Covers both runs: a refused task has no finish status to log.
  EXPECT_THAT(log.messages(), Not(Contains(::testing::HasSubstr("Task finished with status"))));
}

TEST_F(Executor, AReportThatThrowsIsLoggedAndTheFinalStateStillReturned) {
  // Makes the fake throw from the report. The call is recorded all the same, so a size of 1 proves
  // that the report was not tried again.
  api->report_error = "connection refused";
  auto ex = executor();
  EXPECT_TRUE(ex.execute(context()).has_value());
  EXPECT_EQ(api->calls().size(), 1u);
  EXPECT_TRUE(log.contains(logging::ERROR, "Failed to update task status: connection refused"));
}

TEST_F(Executor, AFinishAnsweredWithFalseIsNotRepeated) {
  // An answer of false is not an exception: the status is logged twice, just as after an accepted
  // report.
  api->finish_answer = false;
  auto ex = executor();
  ex.execute(context());
  EXPECT_EQ(api->calls().size(), 1u);
  EXPECT_EQ(count("Task finished with status: SUCCESS"), 2);
}

// The default graph leaves no pull request and no run URL. Their keys must be missing from the
// body, not present with empty values.
TEST_F(Executor, AFinalStateWithoutResultsIsASuccessWithOnlyAStatus) {
  auto ex = executor();
  EXPECT_TRUE(ex.execute(context()).has_value());
  EXPECT_THAT(api->calls(), ElementsAre(PlatformCall{"finish_rirorer_task", "task-1", R"({"status":"SUCCESS"})"}));
}

// ---- what the builders get ----

struct ModelCase {
  std::optional<std::string> review;
  std::optional<std::string> generation;
  std::string expected_review;
  std::string expected_generation;
};

TEST_F(Executor, ModelTypesDefaultToOpusAndOtherwisePassUnchanged) {
  // Absent and empty both become OPUS. Other names are neither changed in case nor checked against
  // known models, as "sonnet" and "NO_SUCH_MODEL" show.
  const std::vector<ModelCase> cases = {{std::nullopt, std::nullopt, "OPUS", "OPUS"},
                                        {"", "", "OPUS", "OPUS"},
                                        {"sonnet", "NO_SUCH_MODEL", "sonnet", "NO_SUCH_MODEL"}};
  auto ex = executor();
  for (const auto& c : cases) {
    data::RirorerTask task = make_task("task-1", "IN_PROGRESS");
    task.codeReviewModelType = c.review;
    task.riroRererationModelType = c.generation;
    ex.execute(context(task));
    // The requests of earlier cases stay in the list, so the last one belongs to this case.
    EXPECT_EQ(build_requests.back().code_review_model, c.expected_review);
    EXPECT_EQ(build_requests.back().code_generation_model, c.expected_generation);
  }
}

TEST_F(Executor, TheBuilderGetsTheContextsObjects) {
  auto ctx = context();
  ctx.path_manager = nullptr;
  ctx.agent_strategy = AgentWorkFlowStrategy::USING_CLAUDE_CODE;
  // Filled with real results, to give the run something that it could wrongly hand on.
  ctx.last_task_state = TaskFinalState{{}, "previous", results_update()};
  auto ex = executor();
  ex.execute(ctx);
  ASSERT_EQ(build_requests.size(), 1u);
  // Equality of shared pointers compares addresses, so the builder must receive the very objects
  // of the context and not copies.
  EXPECT_EQ(build_requests[0].rirorer_task, ctx.rirorer_task);
  EXPECT_EQ(build_requests[0].quorvelta_api_service, ctx.quorvelta_api_service);
  EXPECT_EQ(build_requests[0].config, ctx.config);
  EXPECT_EQ(build_requests[0].agent_strategy, AgentWorkFlowStrategy::USING_CLAUDE_CODE);
  // The initial state comes from the task alone: the last state is not handed on.
  EXPECT_THAT(state_builder_tasks, ElementsAre("task-1"));
}

TEST_F(Executor, TheHttpsFlagFollowsEachRevision) {
  auto ex = executor();
  data::RirorerTask allowing = make_task("task-1", "IN_PROGRESS");
  allowing.allowHttps = true;
  ex.execute(context(allowing));
  EXPECT_TRUE(registry.allow_https());
  data::RirorerTask silent = make_task("task-1", "IN_PROGRESS");
  // The flag lives in the registry and outlasts a run. Without a value in the task it must fall
  // back to false; otherwise the second run would keep the permission of the first.
  silent.allowHttps = std::nullopt;
  ex.execute(context(silent));
  EXPECT_FALSE(registry.allow_https());
}

// A claimed task whose graph cannot be built is still owed its one report:
// the refusal as a set-up failure. The task's own faults end the call; the
// worker's own errors leave it after the refusal.
struct BuildFailure {
  std::string name;
  std::function<void()> fail;
  // True when the exception must come out of execute() after the refusal; false when execute()
  // swallows it and returns an empty result.
  bool leaves;
};
std::ostream& operator<<(std::ostream& os, const BuildFailure& c) { return os << c.name; }

class FailingGraphBuild : public Executor, public ::testing::WithParamInterface<BuildFailure> {};

TEST_P(FailingGraphBuild, IsRefusedOnceAsASetupFailure) {
  // The fixture's own builder cannot throw, so this test makes an executor with a failing one on
  // the same registry.
  auto ex = SingleTaskExecutor(
      [](const FixTaskWorkflowRequest&) -> FixTaskGraph {
        GetParam().fail();
        // Not reached, as fail() throws in every row; it is there for the return type.
        return nullptr;
      },
      [](const std::shared_ptr<const data::RirorerTask>&) { return state::FixIssueGraphState{}; }, registry);
  data::RirorerTask task = make_task("task-1", "IN_PROGRESS");
  task.allowHttps = true;
  if (GetParam().leaves)
    EXPECT_ANY_THROW(ex.execute(context(task)));
  else
    EXPECT_EQ(ex.execute(context(task)), std::nullopt);
  EXPECT_THAT(api->calls(),
              ElementsAre(PlatformCall{"refuse_rirorer_task", "task-1", "Task Setup Failed | no graph"}));
  // One clean-up instead of the two in the outcome table, since no graph was run.
  EXPECT_EQ(cleanups(), 1);
}

// All rows throw the same text, so one expected refusal fits them: the fixed title "Task Setup
// Failed" followed by the message of the exception.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailingGraphBuild,
    ::testing::Values(BuildFailure{"task_content", [] { throw core::InvalidValueError("no graph"); }, false},
                      BuildFailure{"programming_error", [] { throw std::logic_error("no graph"); }, true},
                      BuildFailure{"missing_program", [] { throw process::ProgramNotFoundError("no graph"); }, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(Executor, AnExceptionNotDerivedFromTheStandardTypeIsReportedThenLeaves) {
  // Has no std::exception base, so a handler for that type does not catch it and there is no
  // what() to log. The FAILURE report is still owed before the exception goes on to the caller.
  struct Foreign {};
  graph = chain({{"last", [](const FixTaskState&) -> FixTaskState { throw Foreign{}; }}});
  auto ex = executor();
  EXPECT_THROW(ex.execute(context()), Foreign);
  EXPECT_THAT(api->calls(), ElementsAre(PlatformCall{"finish_rirorer_task", "task-1", R"({"status":"FAILURE"})"}));
  // Unlike an ordinary error, which the outcome table shows with two clean-ups.
  EXPECT_EQ(cleanups(), 0);
}

// ---- what the task's agent runs left ----

// A node leaves a process as an agent run does (detached, carrying the
// worker's agent marker), then the run ends one way or another: whatever
// ended it, the process has ended by the time the report goes out.
struct LeftoverCase {
  std::string name;
  std::function<FixTaskState(const FixTaskState&)> after_leaving;
};
std::ostream& operator<<(std::ostream& os, const LeftoverCase& c) { return os << c.name; }

class ExecutorLeftover : public Executor, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(ExecutorLeftover, TheTasksEndEndsWhatItsAgentRunsLeftBeforeTheReport) {
  // Stays empty until the node has run. Node and report hook share it by reference, which works
  // because both are used only inside this test.
  std::optional<process::ProcessHandle> left;
  graph = chain({{"agent", [&](const FixTaskState& state) {
                    // The marker goes into the environment of the new process. Being detached, the
                    // process has to be found by that marker.
                    const process::ProcessMarker& marker = agent_sdk::agent_marker();
                    left.emplace(process::ProcessHandle::open(
                        rirorer::testing::leave_detached_sleep({{marker.variable, marker.value}})));
                    return GetParam().after_leaving(state);
                  }}});
  std::vector<bool> running_at_the_report;
  // Looks at the process at the very moment of the report. A check after execute() alone could not
  // tell whether the process ended before or after it.
  api->on_call = [&](const PlatformCall&) { running_at_the_report.push_back(left && left->running()); };
  auto ex = executor();
  ex.execute(context());
  ASSERT_TRUE(left.has_value());
  const bool outlived = left->running();
  // Ends a survivor before the expectations, so that a failing test does not leave a sleeping
  // process behind.
  if (outlived) left->kill();
  EXPECT_THAT(running_at_the_report, ElementsAre(false));
  EXPECT_FALSE(outlived);
}

// Covers the three kinds of report: a finish with SUCCESS, a finish with FAILURE and a refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, ExecutorLeftover,
    ::testing::Values(LeftoverCase{"graph_ends", [](const FixTaskState&) { return results_update(); }},
                      LeftoverCase{"other_error",
                                   [](const FixTaskState&) -> FixTaskState { throw std::runtime_error("node broke"); }},
                      LeftoverCase{"system_failure",
                                   [](const FixTaskState&) -> FixTaskState {
                                     throw SystemFailureException("Repository unreachable", "git clone failed");
                                   }}),
    [](const auto& info) { return info.param.name; });

// ---- a signal during the run (the registry's own mechanism, in process) ----

TEST_F(Executor, ASignalDuringTheRunSendsTheHeldFailureReportThenLeaves) {
  graph = chain({{"long_step",
                  [this](const FixTaskState&) {
                    // Calls the handler directly, so no real signal reaches the test process. The
                    // node then returns normally, and the stop has to take effect before the next
                    // node starts.
                    registry.handle_signal(SIGTERM);  // what the signal thread does
                    return results_update();
                  }},
                 {"never", [](const FixTaskState&) -> FixTaskState { throw std::logic_error("must not run"); }}});
  auto ex = executor();
  try {
    ex.execute(context());
    // Reached only if no ExitRequest came. The catch is written out because the test also reads
    // the signal number from the exception.
    FAIL() << "returned";
  } catch (const ExitRequest& request) {
    EXPECT_EQ(request.signal, SIGTERM);
  }
  // The first node did return results, yet the body holds the status alone: this is the failure
  // report prepared beforehand, not one made from the final state.
  EXPECT_THAT(api->calls(), ElementsAre(PlatformCall{"finish_rirorer_task", "task-1", R"({"status":"FAILURE"})"}));
  EXPECT_EQ(cleanups(), 1);  // the signal's; the executor adds none on this road
}

TEST_F(Executor, ASignalAfterTheGraphEndedReportsItsOutcomeThenLeaves) {
  graph = chain({{"last", [](const FixTaskState&) { return results_update(); }}});
  api->on_call = [this](const PlatformCall& call) {
    // Strikes while the finish report is being sent, when the outcome is already settled. The
    // report therefore keeps SUCCESS and the results, and no FAILURE follows it.
    if (call.op == "finish_rirorer_task") registry.handle_signal(SIGINT);
  };
  auto ex = executor();
  // Even with the report delivered, execute() must not return as usual, so that the request to
  // exit reaches the caller.
  EXPECT_THROW(ex.execute(context()), ExitRequest);
  EXPECT_THAT(api->calls(),
              ElementsAre(PlatformCall{"finish_rirorer_task", "task-1",
                                       std::string(R"({"status":"SUCCESS",)") + kResultsBody}));
}

}  // namespace
}  // namespace rirorer::workflow::runner
