// The top-level fix-task graph: its decisions, its composite nodes, its
// setup subgraph, and whole roads through it with scripted nodes.
#include "workflow/builder/fix_task_workflow_builder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "testing/workflow/builder/graph_test_support.hpp"
#include "workflow/builder/rirorer/rirorer_workflow_builder.hpp"
#include "testing/log_capture.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/validation/static_analysis_workflow_steps.hpp"

namespace rirorer::workflow::builder {
namespace {

using data::RirorerTaskType;
using state::ExecutionMode;
using testing::RecordingMiddleware;
using testing::Script;
using rirorer::testing::ScriptedNodeFactories;
using Lines = std::vector<rirorer::testing::LoggedLine>;
using Phases = std::vector<std::string>;

// LogCapture is given this name, and the expected lines are compared exactly, so it has to match
// the logger that the builder code writes to.
constexpr const char* kFixTaskWorkflowBuilderLogger = "rirorer.workflow.builder.fix_task_workflow_builder";

// Joins the phase lists in the order given and keeps repeats, which matters because a road may
// pass the same phase several times.
Phases concat(std::initializer_list<Phases> parts) {
  Phases out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The set-up of a first run without a dev container and without scaffolding. Roads in baseline
// mode start with this list.
const Phases kSetupBaseline{"Initialize Repos State", "Clone Repository", "Find issue by git bisect", "Create Branch"};
// The set-up of an iteration works on the existing pull-request branch, so it checks out and
// rebases instead of bisecting and creating a branch.
const Phases kSetupIteration{"Initialize Repos State", "Clone Repository", "Checkout PR Branch",
                             "Rebase onto Remote Branch"};
// One pass through the baseline graph when the plan is accepted at once and the AI iteration
// counter has not been increased yet.
const Phases kRirorerFirst{"Collect Context", "Context Conflict Detection", "Search Related Commits", "Debug and Plan",
                           "Validate Plan",   "Implement Fix",              "Self Review Changes"};
// The same pass once the AI iteration counter is above zero. It differs from the first pass by
// leaving out the search for related commits.
const Phases kRirorerRetry{"Collect Context", "Context Conflict Detection", "Debug and Plan", "Validate Plan",
                           "Implement Fix",   "Self Review Changes"};
// The phases shared by the end of the roads. Stopping the application is not part of the list,
// because a documentation road ends without it and an HTTPS road ends with access to the new
// feature instead.
const Phases kTail{"Collect Reply PR Comments", "Collect Execution Result", "Create Pull Request"};

// ---- decisions ------------------------------------------------------------------------------

struct StartCase {
  std::string name;
  // Optional inputs let a case leave a key out of the state, which is not the same input as false
  // or 0. The table relies on this for the missing retry count.
  std::optional<bool> start_app_errors;
  std::optional<int> start_app_retry_count;
  std::optional<bool> cleanup_attempted;
  std::optional<RirorerTaskType> task_type;  // absent: no task
  bool task_errors = false;
  std::string label;
  Lines lines;
  // Placed last with a default, so that cases which do not concern the port can leave it out of
  // their positional initializer.
  std::optional<bool> start_app_port_held = std::nullopt;  // the start's held-port mark
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name on failure
// instead of the raw bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartAppCondition : public ::testing::TestWithParam<StartCase> {};

// The factory call returns the routing function, which is then applied to the state. Label and log
// lines are checked together, since the log shows which branch led to a label that several
// branches share.
TEST_P(StartAppCondition, ChoosesTheLabelAndLogsItsLines) {
  const StartCase& c = GetParam();
  FixTaskState state;
  state.start_app_errors = c.start_app_errors;
  state.start_app_retry_count = c.start_app_retry_count;
  state.cleanup_attempted = c.cleanup_attempted;
  state.start_app_port_held = c.start_app_port_held;
  // Without a task type the task stays null, so the router has to cope with a state that has no
  // task.
  if (c.task_type) state.rirorer_task = testing::make_task(*c.task_type, c.task_errors);
  rirorer::testing::LogCapture capture(kFixTaskWorkflowBuilderLogger);
  EXPECT_EQ(check_start_app_errors_with_retry_strategy()(state), c.label);
  EXPECT_EQ(capture.logged_lines(), c.lines);
}

const std::string kErrorsLine = "Start app errors found - agents should check application_log_path for details";
// Shared by the table as a constant because the log comparison is exact, down to the punctuation.
const std::string kHeldPortLine =
    "Start refused: a process that is not of this run holds the application's port; giving up without a retry or a "
    "clean-up";

// The router compares the stored count plus one with the limit 3. An absent count gives 1/3 and
// retries; 2 gives 3/3 and still retries; 3 gives 4/3, which cleans up, or gives up when a
// clean-up was already attempted. Start errors are looked at first, so a held-port mark without
// them changes nothing. Without start errors, pull-request and documentation tasks that carry no
// errors of their own skip the tests.
INSTANTIATE_TEST_SUITE_P(
    Table, StartAppCondition,
    ::testing::Values(
        StartCase{"PrTaskWithoutErrorsSkipsTests", false, {}, {}, RirorerTaskType::PULL_REQUEST, false,
                  "skip_test_execution", {{logging::DEBUG, "Skipping test execution"}}},
        StartCase{"DocumentationTaskWithoutErrorsSkipsTests", {}, {}, {}, RirorerTaskType::DOCUMENTATION, false,
                  "skip_test_execution", {{logging::DEBUG, "Skipping test execution"}}},
        StartCase{"PrTaskWithAnErrorContinues", false, {}, {}, RirorerTaskType::PULL_REQUEST, true, "continue",
                  {{logging::DEBUG, "No start app errors"}}},
        StartCase{"FixTaskWithoutErrorsContinues", false, {}, {}, RirorerTaskType::FIX, false, "continue",
                  {{logging::DEBUG, "No start app errors"}}},
        StartCase{"NoTaskContinues", {}, {}, {}, std::nullopt, false, "continue", {{logging::DEBUG, "No start app errors"}}},
        StartCase{"MissingCountRetriesAsOneOfThree", true, {}, {}, RirorerTaskType::FIX, true, "start_app_retry",
                  {{logging::DEBUG, kErrorsLine}, {logging::DEBUG, "Start app retry count: 1/3"}}},
        StartCase{"CountTwoRetriesAsThreeOfThree", true, 2, {}, RirorerTaskType::FIX, true, "start_app_retry",
                  {{logging::DEBUG, kErrorsLine}, {logging::DEBUG, "Start app retry count: 3/3"}}},
        StartCase{"CountThreeCleansUp", true, 3, {}, RirorerTaskType::FIX, true, "cleanup_start_app",
                  {{logging::DEBUG, kErrorsLine},
                   {logging::DEBUG, "Max retries reached for start app errors (count: 4/3)"},
                   {logging::DEBUG, "Attempting cleanup to fix start app errors"}}},
        StartCase{"CountThreeAfterCleanupGivesUp", true, 3, true, RirorerTaskType::FIX, true, "max_tries_reached",
                  {{logging::DEBUG, kErrorsLine}, {logging::DEBUG, "Max retries reached for start app errors (count: 4/3)"}}},
        StartCase{"DocumentationTaskWithStartErrorsRetries", true, 0, {}, RirorerTaskType::DOCUMENTATION, false,
                  "start_app_retry", {{logging::DEBUG, kErrorsLine}, {logging::DEBUG, "Start app retry count: 1/3"}}},
        // A port held by another process: no retry and no clean-up, and the
        // counts stay what they are (neither is faked to reach the end).
        StartCase{"HeldPortGivesUpAtTheFirstStartWithoutACleanup", true, 0, false, RirorerTaskType::FIX, true,
                  "max_tries_reached", {{logging::DEBUG, kErrorsLine}, {logging::DEBUG, kHeldPortLine}}, true},
        StartCase{"NoHeldPortMarkKeepsTheRetries", true, 0, false, RirorerTaskType::FIX, true, "start_app_retry",
                  {{logging::DEBUG, kErrorsLine}, {logging::DEBUG, "Start app retry count: 1/3"}}, false},
        StartCase{"NoHeldPortMarkAtCountThreeCleansUp", true, 3, false, RirorerTaskType::FIX, true,
                  "cleanup_start_app",
                  {{logging::DEBUG, kErrorsLine},
                   {logging::DEBUG, "Max retries reached for start app errors (count: 4/3)"},
                   {logging::DEBUG, "Attempting cleanup to fix start app errors"}},
                  false},
        StartCase{"AHeldPortMarkWithoutStartErrorsContinues", false, {}, {}, RirorerTaskType::FIX, false, "continue",
                  {{logging::DEBUG, "No start app errors"}}, true}),
    [](const auto& info) { return info.param.name; });

TEST(FailureChecks, ReadTheNodesOwnResultAndLogTheValue) {
  rirorer::testing::LogCapture capture(kFixTaskWorkflowBuilderLogger);
  // One result object is filled step by step, so each check is seen first with its key absent,
  // which reads as false, and then with the key set to true.
  FixTaskState result;
  EXPECT_FALSE(start_app_failed_check(result));
  result.start_app_errors = true;
  EXPECT_TRUE(start_app_failed_check(result));
  // The start error set above must not leak into this check: it reads the clean-up's own key and
  // still answers false.
  EXPECT_FALSE(cleanup_start_app_failed_check(result));
  result.cleanup_failure = true;
  EXPECT_TRUE(cleanup_start_app_failed_check(result));
  // The capture gathers lines over the whole test, so the order of the four calls above is the
  // order expected here.
  EXPECT_EQ(capture.logged_lines(), (Lines{{logging::DEBUG, "Start app failure check: False"},
                                   {logging::DEBUG, "Start app failure check: True"},
                                   {logging::DEBUG, "Cleanup app failure check: False"},
                                   {logging::DEBUG, "Cleanup app failure check: True"}}));
}

// The start point is fixed when the router is made, not read from the state. Even a documentation
// task goes to the start when the start point asks for tests.
TEST(RirorerStartAppRouter, GoesToTheStartOnlyForStartWithTests) {
  rirorer::testing::LogCapture capture(kFixTaskWorkflowBuilderLogger);
  FixTaskState state;
  state.rirorer_task = testing::make_task(RirorerTaskType::DOCUMENTATION);
  EXPECT_EQ(make_rirorer_start_app_router(RirorerStartPoint::START_WITH_RIRORER)(state), "run_code_gen_improve_mode");
  // This check has to come before the second router runs, because the capture keeps growing and
  // that router logs a line.
  EXPECT_TRUE(capture.logged_lines().empty());
  EXPECT_EQ(make_rirorer_start_app_router(RirorerStartPoint::START_WITH_TESTS)(state), "start_app");
  EXPECT_EQ(capture.logged_lines(),
            (Lines{{logging::INFO, "Skipping code generation as per configuration, starting with test execution."}}));
}

struct RebaseCase {
  std::string name;
  std::optional<RirorerTaskType> task_type;
  // The order matters: the router asks the repositories in this order and stops at the first one
  // that moved.
  std::vector<std::string> repos;  // none: no repos_pull_request key
  std::set<std::string> with_new_commits;
  std::string label;
  // The names the router is expected to query, in order. An empty list means that it decides
  // without asking about a repository.
  std::vector<std::string> asked;
};
void PrintTo(const RebaseCase& c, std::ostream* os) { *os << c.name; }

class ShouldRebaseOrStartApp : public ::testing::TestWithParam<RebaseCase> {};

TEST_P(ShouldRebaseOrStartApp, AsksRepositoriesInOrderUntilOneHasNewCommits) {
  const RebaseCase& c = GetParam();
  auto nodes = std::make_shared<ScriptedNodeFactories>();
  // The scripted factories answer the new-commit question from this set and note each name they
  // were asked about in asked_repos.
  nodes->repos_with_new_commits = c.with_new_commits;
  FixTaskState state;
  if (c.task_type) state.rirorer_task = testing::make_task(*c.task_type);
  // With no names the key stays absent from the state, which is a different input from an empty
  // dictionary.
  if (!c.repos.empty()) {
    state::RepoPullRequestDict repos;
    for (const auto& name : c.repos) repos.set(name, data::RepoPullRequestState());
    state.repos_pull_request = repos;
  }
  EXPECT_EQ(make_should_rebase_or_start_app(nodes)(state), c.label);
  // The label alone could not show whether the router asked too much. With a and b both listed and
  // a moved, the record must hold a alone.
  EXPECT_EQ(nodes->asked_repos, c.asked);
}

// The documentation case puts its repository in the moved set on purpose: the answer is still the
// reconcile step, and nothing is asked. A state without a task does ask, so the early exit depends
// on the task type and not on a task being there.
INSTANTIATE_TEST_SUITE_P(
    Table, ShouldRebaseOrStartApp,
    ::testing::Values(RebaseCase{"DocumentationTaskNeverRebases", RirorerTaskType::DOCUMENTATION, {"a"}, {"a"},
                                 "reconcile_pr_replies_against_drift", {}},
                      RebaseCase{"SecondRepositoryMoved", RirorerTaskType::FIX, {"a", "b"}, {"b"}, "rebase_onto_main",
                                 {"a", "b"}},
                      RebaseCase{"FirstRepositoryMovedSecondNotAsked", RirorerTaskType::PULL_REQUEST, {"a", "b"},
                                 {"a"}, "rebase_onto_main", {"a"}},
                      RebaseCase{"NothingMovedStarts", std::nullopt, {"a", "b"}, {}, "start_app", {"a", "b"}},
                      RebaseCase{"NoRepositoriesStarts", RirorerTaskType::FIX, {}, {}, "start_app", {}}),
    [](const auto& info) { return info.param.name; });

TEST(ShouldRebaseOrStartApp, AnUnknownRepositoryErrorLeavesTheRouter) {
  // Overrides the one question the router asks, so that the lookup error comes from the place
  // where an unknown name would be noticed.
  struct Failing : ScriptedNodeFactories {
    bool has_new_commits_on_target(const std::string& name) override {
      throw core::KeyError("No project found for repo: " + name);
    }
  };
  FixTaskState state;
  state.repos_pull_request = state::RepoPullRequestDict{{"ghost", data::RepoPullRequestState()}};
  // The router does not turn the error into a label. Treating it as no new commits would send the
  // run on to the start with a repository that could not be checked.
  EXPECT_THROW(make_should_rebase_or_start_app(std::make_shared<Failing>())(state), core::KeyError);
}

TEST(RouteAfterResetStartAppRetry, ExposesOnlyTasksThatAllowHttps) {
  FixTaskState state;
  // The state has no task yet, and the router must treat that like a task that does not allow
  // HTTPS.
  EXPECT_EQ(route_after_reset_start_app_retry(state), "run_testcases");
  // The last two arguments of make_task are whether the task carries errors and whether it allows
  // HTTPS; from here on only the second of them changes.
  state.rirorer_task = testing::make_task(RirorerTaskType::FIX, true, false);
  EXPECT_EQ(route_after_reset_start_app_retry(state), "run_testcases");
  state.rirorer_task = testing::make_task(RirorerTaskType::FIX, true, true);
  EXPECT_EQ(route_after_reset_start_app_retry(state), "enable_https");
}

// ---- composite nodes -------------------------------------------------------------------------

TEST(RollbackAndStop, RunsAFreshRollbackThenTheStopNodeOnItsResult) {
  auto nodes = std::make_shared<ScriptedNodeFactories>();
  RecordingMiddleware mw;
  // The script returns the whole state with one key changed, so the issue id can be followed
  // through both inner nodes to the end.
  nodes->scripts["rollback_and_retry"] = [](const FixTaskState& state, int) {
    FixTaskState whole = state;
    whole.pelverin_init_mode = state::PelverinInitMode::FORCE_REINITIALIZE;
    return whole;
  };
  // Stays empty until the stop node runs, which lets the test tell a stop that never ran from one
  // that saw the wrong state.
  std::optional<FixTaskState> seen_by_stop;
  // Wrapped by the recording layer alone, since the composite receives a stop node that is already
  // wrapped and runs it as it is.
  FixTaskNodeFn stop = mw.func()("Stop Application", FixTaskNodeFn([&](const FixTaskState& state) {
                                   seen_by_stop = state;
                                   return state;
                                 }));
  // Building the composite must not create the rollback node yet. The empty call list right after
  // this line is what proves it.
  FixTaskNodeFn composite = make_rollback_and_stop(nodes, mw.func(), stop);
  EXPECT_TRUE(nodes->calls.empty()) << "the rollback node is made when the composite runs";

  FixTaskState state;
  state.issue_id = "42";
  FixTaskState result = composite(state);
  // The second run is there to show that a new rollback node is made per run: two runs lead to two
  // factory calls below.
  composite(state);

  EXPECT_EQ(mw.phases, (Phases{"Rollback Changes", "Stop Application", "Rollback Changes", "Stop Application"}));
  // An assertion that ends the test on failure, because the next line indexes into the list.
  ASSERT_EQ(nodes->calls.size(), 2u);
  EXPECT_EQ(nodes->calls[0]->method, "rollback_changes");
  // The mode set by the rollback reaches the result because the stop node works on the rolled-back
  // state, not on the state the composite was given.
  EXPECT_EQ(result.pelverin_init_mode, state::PelverinInitMode::FORCE_REINITIALIZE);
  EXPECT_EQ(result.issue_id, "42");
  // Guards the dereference in the next line in case the stop node never ran.
  ASSERT_TRUE(seen_by_stop);
  EXPECT_EQ(seen_by_stop->pelverin_init_mode, state::PelverinInitMode::FORCE_REINITIALIZE);
  // Both inner nodes are wrapped by both layers: the rollback inside the composite.
  EXPECT_TRUE(mw.wraps.back().error_detection);
  // The last wrap recorded is the rollback's, since it is wrapped while the composite runs, after
  // the stop node was wrapped at the top of the test.
  EXPECT_EQ(mw.wraps.back().error_detection_name, "Rollback Changes");
}

TEST(RollbackAndStop, AFailedRollbackStillStopsTheApplication) {
  auto nodes = std::make_shared<ScriptedNodeFactories>();
  RecordingMiddleware mw;
  // The rollback throws inside its error-detection wrapper. The wrapper turns the exception into a
  // marker in the state, so the composite can go on to the stop node.
  nodes->scripts["rollback_and_retry"] = testing::throws_runtime_error("reset failed");
  FixTaskNodeFn stop = mw.func()("Stop Application", FixTaskNodeFn([](const FixTaskState& s) { return s; }));
  FixTaskState state;
  state.issue_id = "42";
  FixTaskState result = make_rollback_and_stop(nodes, mw.func(), stop)(state);
  EXPECT_EQ(mw.phases, (Phases{"Rollback Changes", "Stop Application"}));
  // The marker's text is the phase name in brackets followed by the exception's message. It
  // survives the stop node, which returns its input unchanged.
  EXPECT_EQ(state::get_critical_failure(result), "[Rollback Changes] reset failed");
  // The failed rollback must not leave a half result behind: the reinitialize mode it would have
  // asked for stays absent.
  EXPECT_FALSE(result.pelverin_init_mode);
}

TEST(ReconcileComposite, SkipsWithoutDriftRecordsOfThisIteration) {
  auto nodes = std::make_shared<ScriptedNodeFactories>();
  RecordingMiddleware mw;
  // Built as the builder would hand it over: the scripted node inside the recording layer and the
  // error-detection layer, so that a skip can be told from a run by the recorded phases.
  FixTaskNodeFn reconcile = create_middleware(
      mw.func(), "Reconcile PR Replies Against Drift",
      node_action::serving(nodes->reconcile_pr_replies_against_drift(), "reconcile"));
  rirorer::testing::LogCapture capture(kFixTaskWorkflowBuilderLogger);
  FixTaskState state;
  // The drift lookup goes by iteration, so the counter is set to 2 and the same number must appear
  // in drift_iterations below.
  state.ai_iteration_retry_count = 2;
  state.issue_id = "42";
  FixTaskState update = make_reconcile_pr_replies_against_drift_with_skip(nodes, reconcile)(state);
  // An empty update changes no key. Returning the input state instead would be a different result,
  // since issue_id is set.
  EXPECT_EQ(update, FixTaskState{});
  // The skip happens outside the wrapped node, so neither the middleware nor the phase list sees
  // the reconcile step at all.
  EXPECT_TRUE(mw.phases.empty());
  EXPECT_EQ(nodes->drift_iterations, std::vector<int>{2});
  EXPECT_EQ(capture.logged_lines(),
            (Lines{{logging::DEBUG, "No fix_pr_comments drift this iteration; skipping reconcile node entirely."}}));
}

TEST(ReconcileComposite, HandsTheRecordsToTheWrappedNodeInACopyOnly) {
  auto nodes = std::make_shared<ScriptedNodeFactories>();
  // Supplies one drift record whatever the iteration, which is enough to make the composite run
  // the wrapped node.
  nodes->drift_records = [](int) { return std::vector<core::Json>{core::Json{{"path", "a.py"}}}; };
  std::optional<FixTaskState> seen;
  // Keeps the state the inner node receives, since the records are not visible in the returned
  // update.
  nodes->scripts["reconcile"] = [&](const FixTaskState& state, int) {
    seen = state;
    return FixTaskState{};
  };
  RecordingMiddleware mw;
  FixTaskNodeFn reconcile = create_middleware(
      mw.func(), "Reconcile PR Replies Against Drift",
      node_action::serving(nodes->reconcile_pr_replies_against_drift(), "reconcile"));
  FixTaskState state;
  state.issue_id = "42";
  FixTaskState update = make_reconcile_pr_replies_against_drift_with_skip(nodes, reconcile)(state);
  // The records were handed to the node as input only. If they came back in the update, they would
  // be merged into the run's state and still be there after the node is done.
  EXPECT_EQ(update, FixTaskState{});
  // The state has no iteration counter here, and the composite reads that as iteration 0.
  EXPECT_EQ(nodes->drift_iterations, std::vector<int>{0});
  EXPECT_EQ(mw.phases, Phases{"Reconcile PR Replies Against Drift"});
  // Three layers are checked before the next line dereferences them: that the node ran, that the
  // key is present, and that it holds a value.
  ASSERT_TRUE(seen && seen->transient_reconcile_pr_replies_drift_records && *seen->transient_reconcile_pr_replies_drift_records);
  EXPECT_EQ((*seen->transient_reconcile_pr_replies_drift_records)->size(), 1u);
  EXPECT_EQ(seen->issue_id, "42");
  // The caller's own state is looked at as well: the composite adds the records to a copy and
  // leaves the original without them.
  EXPECT_FALSE(state.transient_reconcile_pr_replies_drift_records);
}

TEST(ReconcileComposite, AFailingReconcileLeavesTheRecordsAndTheMarkerInTheState) {
  auto nodes = std::make_shared<ScriptedNodeFactories>();
  nodes->drift_records = [](int) { return std::vector<core::Json>{core::Json{{"path", "a.py"}}}; };
  // The exception is caught by the error-detection layer around the node, so the composite still
  // returns normally.
  nodes->scripts["reconcile"] = testing::throws_runtime_error("agent failed");
  RecordingMiddleware mw;
  FixTaskNodeFn reconcile = create_middleware(
      mw.func(), "Reconcile PR Replies Against Drift",
      node_action::serving(nodes->reconcile_pr_replies_against_drift(), "reconcile"));
  FixTaskState update = make_reconcile_pr_replies_against_drift_with_skip(nodes, reconcile)(FixTaskState{});
  // On failure the update carries back the state the node was given, records included, in contrast
  // to the success case above, where the update is empty.
  EXPECT_TRUE(update.transient_reconcile_pr_replies_drift_records);
  EXPECT_EQ(state::get_critical_failure(update), "[Reconcile PR Replies Against Drift] agent failed");
}

// ---- the builder: fixtures ----------------------------------------------------------------------

// A pull-request graph of one wrapped node, "Create Pull Request", whose
// update is `update`.
GitPRGraph test_pull_request_graph(RecordingMiddleware& mw, state::GitPRState update = {}) {
  // The graph runs on its own state type, GitPRState, so the node is wrapped through for_state
  // rather than through the plain wrapper used for FixTaskState.
  graph::StateGraph<state::GitPRState> graph;
  graph.add_node("open_pull_request", mw.for_state<state::GitPRState>()(
                                          "Create Pull Request", [update](const state::GitPRState&) { return update; }));
  // A straight line from START through one node to END, so one run adds exactly one Create Pull
  // Request phase.
  graph.add_edge(graph::START, "open_pull_request");
  graph.add_edge("open_pull_request", graph::END);
  return graph.compile();
}

enum class RirorerGraph { Baseline, Documentation };

// Scripted nodes with the defaults of a task that goes well, the rirorer
// graphs built by their builders, and the builder under test.
struct World {
  // Shared because the builder receives this same object as the workflow steps, while the tests go
  // on reading its call records and changing its scripts.
  std::shared_ptr<ScriptedNodeFactories> nodes = std::make_shared<ScriptedNodeFactories>();
  RecordingMiddleware mw;
  std::shared_ptr<WorkflowConfig> config = std::make_shared<WorkflowConfig>();
  // Copied into the pull-request graph when builder() is called, so a test has to set it before
  // that call. A later change has no effect on the graph already built.
  state::GitPRState pull_request_update;

  // Sets up a run in which nothing fails, so a test needs to replace just the scripts it is about.
  World() {
    nodes->scripts["collect_context"] = testing::collect_context_script();
    FixTaskState good_start;
    // Set to false explicitly, so that the start reports success rather than leaving the key
    // absent.
    good_start.start_app_errors = false;
    nodes->scripts["start_app"] = testing::returns(good_start);
    FixTaskState passed;
    // An empty list that is present means the tests ran and found no errors.
    passed.test_cases_run_errors = std::vector<data::Error>{};
    nodes->scripts["run_testcases"] = testing::returns(passed);
  }

  // Each call builds the inner graphs anew through the same middleware. Their wraps are therefore
  // already recorded when the builder is returned, and a test that wants the top level alone must
  // clear them first.
  FixTaskWorkflowGraphBuilder builder(RirorerGraph rirorer = RirorerGraph::Baseline) {
    FixTaskGraph rirorer_graph = rirorer == RirorerGraph::Baseline
                                     ? build_rirorer_workflow_graph_baseline_mode(nodes->factories(), mw.func())
                                     : build_rirorer_workflow_graph_documentation_generation(nodes->factories(), mw.func());
    RirorerWorkflows workflows{rirorer_graph, build_fix_start_app_errors_workflow_graph(nodes->factories(), mw.func())};
    // The scripted factories go in twice: as factories for the nodes, and as the last argument for
    // the workflow steps, which supply the step after the branch set-up.
    return FixTaskWorkflowGraphBuilder(nodes->factories(), workflows, test_pull_request_graph(mw, pull_request_update),
                                       mw.func(), config, nodes);
  }

  static FixTaskState initial(state::RirorerTaskPtr task) {
    FixTaskState state;
    state.rirorer_task = std::move(task);
    // One repository is needed for the rebase question to be asked at all. Its name, repo-a, is
    // the one the road cases put in repos_with_new_commits.
    state.repos_pull_request = state::RepoPullRequestDict{{"repo-a", data::RepoPullRequestState()}};
    return state;
  }
};

// ---- whole roads ------------------------------------------------------------------------------

struct RoadCase {
  std::string name;
  RirorerTaskType type = RirorerTaskType::FIX;
  bool task_errors = true;
  bool allow_https = false;
  ExecutionMode mode = ExecutionMode::BASELINE;
  RirorerStartPoint start = RirorerStartPoint::START_WITH_RIRORER;
  RirorerGraph rirorer = RirorerGraph::Baseline;
  // The number of plan checks that are rejected before one passes. With 1, planning and validation
  // each happen twice, with the rejection archived between them.
  int plan_lint_failures = 0;
  int test_failures = 0;   // the first n test runs fail; -1: every run
  int start_failures = 0;  // the first n starts fail; -1: every start
  bool cleanup_raises = false;
  std::set<std::string> repos_with_new_commits;
  // Cases give either an exact sequence or counts with a tail. Long roads use the latter, since
  // listing well over a hundred phases would hide the point.
  Phases phases;                     // the exact sequence, when given
  std::map<std::string, int> counts;  // phase counts, when given
  Phases tail;                       // the last phases, when given
};
void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

class FixTaskRoads : public ::testing::TestWithParam<RoadCase> {};

TEST_P(FixTaskRoads, RunsThePhasesTheRoutesAllow) {
  const RoadCase& c = GetParam();
  World world;
  // Replaces the scripts that World put in place. This has to happen before the graph is built and
  // run below.
  world.nodes->scripts["validate_plan"] = testing::validate_plan_script(c.plan_lint_failures);
  world.nodes->repos_with_new_commits = c.repos_with_new_commits;
  // Runs are numbered from 1, so with test_failures at 1 the first run fails and the second
  // passes; 0 lets the first one pass. The case is captured by value, which keeps the script
  // independent of this function's reference.
  world.nodes->scripts["run_testcases"] = [c](const FixTaskState&, int run) {
    FixTaskState update;
    const bool fails = c.test_failures < 0 || run <= c.test_failures;
    update.test_cases_run_errors =
        fails ? std::vector<data::Error>{testing::test_error("still failing")} : std::vector<data::Error>{};
    return update;
  };
  // If this start always fails and the clean-up works, the counts come to 8 starts: three retries
  // bring the count to 3 at the fourth start, the clean-up follows, and the count runs from 0 to 3
  // again over starts five to eight. That makes 6 counter increases and 7 fixes, because the
  // clean-up also leads into the fix step.
  world.nodes->scripts["start_app"] = [c](const FixTaskState&, int run) {
    FixTaskState update;
    update.start_app_errors = c.start_failures < 0 || run <= c.start_failures;
    return update;
  };
  // The script reports the failure through its result and does not throw. cleanup_attempted has to
  // be set as well: the count stays at 3, so start five finds 4/3 with a clean-up behind it and
  // gives up. That gives 5 starts, 3 increases and 4 fixes.
  if (c.cleanup_raises) {
    world.nodes->scripts["cleanup_start_app"] = [](const FixTaskState&, int) {
      FixTaskState update;
      update.cleanup_failure = true;
      update.cleanup_attempted = true;
      return update;
    };
  }
  FixTaskGraph graph = world.builder(c.rirorer).build_workflow(c.mode, c.start);
  // The final state is dropped on purpose; what the roads compare is the phases that the
  // middleware recorded.
  graph->invoke(World::initial(testing::make_task(c.type, c.task_errors, c.allow_https)));

  if (!c.phases.empty()) {
    EXPECT_EQ(world.mw.phases, c.phases);
  }
  // A count of 0 is a real check: it says that the phase must not occur, as for the tests when the
  // application never starts.
  for (const auto& [phase, count] : c.counts) EXPECT_EQ(world.mw.count(phase), count) << phase;
  // The composite asks for drift records whenever it is entered, even if it then skips, so the
  // length of this list counts its visits. The phase list could not show a skipped visit.
  EXPECT_EQ(world.nodes->drift_iterations.size(), 1u) << "every road meets at the reconcile node once";
  if (!c.tail.empty()) {
    // Without this guard a short run would make the subtraction below go before the beginning of
    // the list.
    ASSERT_GE(world.mw.phases.size(), c.tail.size());
    EXPECT_EQ(Phases(world.mw.phases.end() - static_cast<std::ptrdiff_t>(c.tail.size()), world.mw.phases.end()), c.tail);
  }
}

// When the tests never pass, each round has 1 first try and 5 retries. Two rollbacks make 3
// rounds, so 18 test runs, 15 AI retries and 3 commit searches, one per round because the rollback
// resets the AI counter. The application is stopped 3 times, twice in rollbacks and once at the
// end. The road that starts with tests goes to the first start without asking about new commits,
// although repo-a has some, and rebases after the retry.
INSTANTIATE_TEST_SUITE_P(
    Table, FixTaskRoads,
    ::testing::Values(
        RoadCase{.name = "BaselineWithOnePlanReplan",
                 .plan_lint_failures = 1,
                 .phases = concat({kSetupBaseline,
                                   {"Collect Context", "Context Conflict Detection", "Search Related Commits",
                                    "Debug and Plan", "Validate Plan", "Archive Plan-Lint Rejection", "Debug and Plan",
                                    "Validate Plan", "Implement Fix", "Self Review Changes"},
                                   {"Start Application", "Run Test Cases"},
                                   kTail,
                                   {"Stop Application"}})},
        RoadCase{.name = "TestsNeverPass",
                 .test_failures = -1,
                 .counts = {{"Collect Context", 18},
                            {"Search Related Commits", 3},
                            {"Start Application", 18},
                            {"Run Test Cases", 18},
                            {"Increase AI Iteration Retry", 15},
                            {"Increase Rollback Retry", 2},
                            {"Rollback Changes", 2},
                            {"Stop Application", 3},
                            {"Collect Execution Result", 1},
                            {"Create Pull Request", 1}},
                 .tail = concat({{"Start Application", "Run Test Cases"}, kTail, {"Stop Application"}})},
        RoadCase{.name = "StartAlwaysFailsWithAWorkingCleanup",
                 .start_failures = -1,
                 .counts = {{"Start Application", 8},
                            {"Increase Start App Retry", 6},
                            {"Cleaning cache and retrying Start App", 1},
                            {"Fix Start App Errors", 7},
                            {"Review Start App Fixes", 7},
                            {"Collect Context", 1},
                            {"Run Test Cases", 0}},
                 .tail = concat({{"Start Application"}, kTail, {"Stop Application"}})},
        RoadCase{.name = "StartAlwaysFailsAndTheCleanupRaises",
                 .start_failures = -1,
                 .cleanup_raises = true,
                 .counts = {{"Start Application", 5},
                            {"Increase Start App Retry", 3},
                            {"Cleaning cache and retrying Start App", 1},
                            {"Fix Start App Errors", 4},
                            {"Run Test Cases", 0}},
                 .tail = concat({{"Start Application"}, kTail, {"Stop Application"}})},
        RoadCase{.name = "StartFailsOnceThenTheTestsRun",
                 .start_failures = 1,
                 .phases = concat({kSetupBaseline, kRirorerFirst,
                                   {"Start Application", "Increase Start App Retry", "Fix Start App Errors",
                                    "Review Start App Fixes", "Start Application", "Run Test Cases"},
                                   kTail,
                                   {"Stop Application"}})},
        RoadCase{.name = "DocumentationTask",
                 .type = RirorerTaskType::DOCUMENTATION,
                 .task_errors = false,
                 .rirorer = RirorerGraph::Documentation,
                 .phases = concat({kSetupBaseline, {"Generate Documentation"}, kTail})},
        RoadCase{.name = "AllowHttps",
                 .allow_https = true,
                 .test_failures = 1,
                 .phases = concat({kSetupBaseline, kRirorerFirst,
                                   {"Start Application", "Enable HTTPS", "Run Test Cases",
                                    "Increase AI Iteration Retry"},
                                   kRirorerRetry,
                                   {"Start Application", "Enable HTTPS", "Run Test Cases"},
                                   kTail,
                                   {"Access the New Feature"}})},
        RoadCase{.name = "StartWithTests",
                 .mode = ExecutionMode::ITERATION,
                 .start = RirorerStartPoint::START_WITH_TESTS,
                 .test_failures = 1,
                 .repos_with_new_commits = {"repo-a"},
                 .phases = concat({kSetupIteration,
                                   {"Start Application", "Run Test Cases", "Increase AI Iteration Retry"},
                                   kRirorerRetry,
                                   {"Rebase onto Remote Branch", "Start Application", "Run Test Cases"},
                                   kTail,
                                   {"Stop Application"}})},
        RoadCase{.name = "TargetBranchMovedRebasesBeforeTheStart",
                 .repos_with_new_commits = {"repo-a"},
                 .phases = concat({kSetupBaseline, kRirorerFirst,
                                   {"Rebase onto Remote Branch", "Start Application", "Run Test Cases"},
                                   kTail,
                                   {"Stop Application"}})},
        RoadCase{.name = "PullRequestTaskWithoutErrorsSkipsTheTests",
                 .type = RirorerTaskType::PULL_REQUEST,
                 .task_errors = false,
                 .phases = concat({kSetupBaseline, kRirorerFirst, {"Start Application"}, kTail, {"Stop Application"}})}),
    [](const auto& info) { return info.param.name; });

// ---- single behaviours of the built graph ------------------------------------------------------------

TEST(FixTaskGraph, NodesOfTheTopLevelAreWrappedByBothLayersUnderTheirPhaseNames) {
  World world;
  FixTaskWorkflowGraphBuilder builder = world.builder();
  // Making the builder already wrapped the nodes of the inner graphs and of the pull-request
  // graph. Clearing here leaves just what build_workflow itself wraps.
  world.mw.wraps.clear();
  builder.build_workflow();
  std::vector<std::string> phases;
  std::vector<std::string> checked;
  for (const auto& wrap : world.mw.wraps) {
    phases.push_back(wrap.phase);
    EXPECT_TRUE(wrap.error_detection) << wrap.phase;
    // The name in the error marker and the recorded phase come from separate wrapper calls, so
    // they are compared to keep failure reports in line with the phases.
    EXPECT_EQ(wrap.error_detection_name, wrap.phase);
    // Collects the nodes whose result is also inspected for failure. The others are marked as
    // failed when they throw.
    if (wrap.error_detection_has_check) checked.push_back(wrap.phase);
  }
  // The order is the order of wrapping during the build, not of running. Rollback Changes is
  // missing because that node is made and wrapped when its composite runs, and the iteration's
  // checkout is missing because this is a baseline build.
  EXPECT_EQ(phases, (Phases{"Start Application", "Run Test Cases", "Stop Application", "Enable HTTPS",
                            "Access the New Feature", "Increase AI Iteration Retry", "Increase Rollback Retry",
                            "Increase Start App Retry", "Cleaning cache and retrying Start App",
                            "Initialize Repos State", "Clone Repository", "Detect Run Instructions",
                            "Generate Docker Compose from Docs", "Scaffold App and Docker", "Find issue by git bisect",
                            "Evaluate git bisect", "Start Testing Application", "Create Branch",
                            "Reconcile PR Replies Against Drift", "Collect Reply PR Comments",
                            "Collect Execution Result", "Rebase onto Remote Branch"}));
  // These nodes can fail without throwing: they put errors into their result, so a check has to
  // read it for the failure to be marked.
  EXPECT_EQ(checked, (Phases{"Start Application", "Run Test Cases", "Cleaning cache and retrying Start App",
                             "Start Testing Application"}));
}

TEST(FixTaskGraph, HoldsItsNodesAndPlainEdgesInBuildOrder) {
  World world;
  FixTaskGraph graph = world.builder().build_workflow();
  // Names come in the order of adding. A node that moves in the build changes this list even if
  // the routes stay the same, so a reordering has to be made here too.
  EXPECT_EQ(graph->node_names(),
            (std::vector<std::string>{"start_app", "reset_start_app_retry", "run_testcases", "stop_app", "enable_https",
                                      "access_new_feature", "rollback_and_retry", "increase_ai_iteration_retry",
                                      "increase_rollback_retry", "increase_start_app_retry", "cleanup_start_app",
                                      "fix_start_app_errors", "setup_node", "reconcile_pr_replies_against_drift",
                                      "collect_reply_pr_comments", "collect_execution_result", "create_pull_request",
                                      "rebase_onto_main", "run_code_gen_improve_mode"}));
  // Three ways back into code generation or the start meet in this list: the rollback, the AI
  // retry and the start fix. The start fix returns to start_app without generating code again.
  EXPECT_EQ(graph->edges(), (std::vector<graph::Edge>{{"cleanup_start_app", "fix_start_app_errors"},
                                                      {graph::START, "setup_node"},
                                                      {"increase_rollback_retry", "rollback_and_retry"},
                                                      {"rollback_and_retry", "run_code_gen_improve_mode"},
                                                      {"increase_ai_iteration_retry", "run_code_gen_improve_mode"},
                                                      {"rebase_onto_main", "start_app"},
                                                      {"increase_start_app_retry", "fix_start_app_errors"},
                                                      {"fix_start_app_errors", "start_app"},
                                                      {"enable_https", "run_testcases"},
                                                      {"reconcile_pr_replies_against_drift", "collect_reply_pr_comments"},
                                                      {"collect_reply_pr_comments", "collect_execution_result"},
                                                      {"collect_execution_result", "create_pull_request"},
                                                      {"stop_app", graph::END},
                                                      {"access_new_feature", graph::END}}));
  std::vector<std::string> routed;
  // Marks routers added without a path map. Such a router's labels are node names themselves, as
  // run_code_gen_improve_mode and start_app show, while the mapped ones return labels like
  // continue that must be translated.
  for (const auto& edge : graph->conditional_edges()) routed.push_back(edge.from + (edge.path_map ? "" : " (no map)"));
  EXPECT_EQ(routed, (std::vector<std::string>{"run_code_gen_improve_mode (no map)", "setup_node (no map)", "start_app",
                                              "reset_start_app_retry", "run_testcases", "create_pull_request"}));
}

TEST(FixTaskGraph, TheRirorerGraphsAreNotWrappedByTheErrorDetectionWrapper) {
  World world;
  world.nodes->dev_container = true;
  // The same validation node is passed to the three graphs that take one, so its wraps are part of
  // the total below.
  auto prebuild = world.nodes->prebuild_validation_node(nullptr, nullptr);
  build_rirorer_workflow_graph_baseline_mode(world.nodes->factories(), world.mw.func(), prebuild);
  data::UserInputs inputs;
  // The iteration graph is built from user inputs, so it needs at least this one iteration to work
  // on.
  inputs.iterations = std::vector<data::Iteration>{testing::iteration("add a button", true)};
  build_rirorer_workflow_graph_iteration_mode(inputs, RirorerTaskType::FIX, world.nodes->factories(), world.mw.func(),
                                                       prebuild);
  build_fix_start_app_errors_workflow_graph(world.nodes->factories(), world.mw.func(), prebuild);
  build_rirorer_workflow_graph_documentation_generation(world.nodes->factories(), world.mw.func());
  // The terms follow the build calls above: baseline, iteration, start-error fix, documentation.
  // Checking the number first keeps the loop below from passing on an empty or short list.
  ASSERT_EQ(world.mw.wraps.size(), 9u + 12u + 3u + 1u);
  // With no error detection inside these graphs, an exception from one of their nodes leaves the
  // graph instead of becoming a marker; the next test shows the effect.
  for (const auto& wrap : world.mw.wraps) EXPECT_FALSE(wrap.error_detection) << wrap.phase;
}

TEST(FixTaskGraph, ARirorerNodeErrorEndsTheRunWhileATopLevelNodeErrorBecomesAMarker) {
  World world;
  // This node belongs to the top level, so its exception is turned into a marker and the run still
  // goes on to the pull request and the stop.
  world.nodes->scripts["collect_execution_result"] = testing::throws_runtime_error("result unreadable");
  FixTaskState final_state = world.builder().build_workflow()->invoke(World::initial(testing::make_task(RirorerTaskType::FIX)));
  EXPECT_EQ(state::get_critical_failure(final_state), "[Collect Execution Result] result unreadable");
  EXPECT_EQ(world.mw.phases.back(), "Stop Application");

  // A second world, because the first one's phases and call records would mix with those of the
  // failing run.
  World failing;
  failing.nodes->scripts["implement"] = testing::throws_runtime_error("agent crashed");
  FixTaskGraph graph = failing.builder().build_workflow();
  // The exception passes through the outer graph as well, since the code-generation graph sits
  // there without a wrapper that would catch it.
  EXPECT_THROW(graph->invoke(World::initial(testing::make_task(RirorerTaskType::FIX))), std::runtime_error);
  // The phase is recorded before the node's work is done, so the node that threw is the last
  // entry.
  EXPECT_EQ(failing.mw.phases.back(), "Implement Fix");
  // Nothing after the failing node runs, not even the stop node.
  EXPECT_EQ(failing.nodes->runs_of("start_app"), 0);
}

TEST(FixTaskGraph, ASystemFailureOfAWrappedNodeLeavesTheGraph) {
  World world;
  // The return type is spelled out because a lambda that only throws would otherwise be deduced to
  // return void and would not fit the script type.
  world.nodes->scripts["clone_repository"] = [](const FixTaskState&, int) -> FixTaskState {
    throw middleware::SystemFailureException("Clone Repository Failure", "network down");
  };
  FixTaskGraph graph = world.builder().build_workflow();
  // A try block rather than EXPECT_THROW, so that the title can be read from the caught exception.
  try {
    graph->invoke(World::initial(testing::make_task(RirorerTaskType::FIX)));
    // Reached only if invoke returns, which would mean that the wrapper had swallowed the system
    // failure like an ordinary error.
    FAIL() << "no exception";
  } catch (const middleware::SystemFailureException& failure) {
    EXPECT_EQ(failure.title(), "Clone Repository Failure");
  }
  // The run stops at the clone. An ordinary exception from this wrapped node would have become a
  // marker and let the later phases follow.
  EXPECT_EQ(world.mw.phases, (Phases{"Initialize Repos State", "Clone Repository"}));
}

TEST(FixTaskGraph, AFailedStartIsMarkedUnderItsPhaseName) {
  World world;
  world.nodes->scripts["start_app"] = [](const FixTaskState&, int run) {
    FixTaskState update;
    // Only the first start fails, so the run recovers and ends normally, with the failure left in
    // the history.
    update.start_app_errors = run == 1;
    return update;
  };
  FixTaskState final_state =
      world.builder().build_workflow()->invoke(World::initial(testing::make_task(RirorerTaskType::FIX)));
  // These two assertions protect the dereferences and the front() call that follow.
  ASSERT_TRUE(final_state.failure_state && final_state.failure_state->failures);
  ASSERT_FALSE(final_state.failure_state->failures->empty());
  EXPECT_EQ(final_state.failure_state->failures->front().node_name, "Start Application");
  // The history and the critical marker have different lifetimes: the entry stays in failures,
  // while the marker is cleared on the way to the retry.
  EXPECT_FALSE(final_state.failure_state->critical_failure) << "the retry counter cleared it";
}

TEST(FixTaskGraph, IgnoredTestErrorsContinueButStillMarkTheTestRun) {
  World world;
  // Set before builder() so that the setting is in place when the nodes and routes are built.
  world.config->ignore_check_test_cases_run_errors = true;
  FixTaskState failing;
  failing.test_cases_run_errors = std::vector<data::Error>{testing::test_error("red")};
  world.nodes->scripts["run_testcases"] = testing::returns(failing);
  FixTaskState final_state =
      world.builder().build_workflow()->invoke(World::initial(testing::make_task(RirorerTaskType::FIX)));
  // One run, although it failed: the route goes on as if the tests had passed and does not enter
  // the retry loop.
  EXPECT_EQ(world.mw.count("Run Test Cases"), 1);
  // The setting affects the route, not the failure check on the node's result. The wording differs
  // from the bracketed form because the marker comes from that check and not from an exception.
  EXPECT_EQ(state::get_critical_failure(final_state), "critical failure from Run Test Cases");
  EXPECT_TRUE(world.nodes->call_for("run_testcases")->ignore_check_test_cases_run_errors);
}

TEST(FixTaskGraph, AppAlreadyStartedReachesTheStartAndStopNodes) {
  World world;
  world.config->app_already_started = true;
  // Building is enough here. The factories record their arguments when the nodes are created, so
  // the graph need not run.
  world.builder().build_workflow();
  EXPECT_TRUE(world.nodes->call_for("start_app")->app_already_started);
  EXPECT_TRUE(world.nodes->call_for("stop_app")->app_already_started);
  // The bisect's own start node, test_app, gets the flag too, as it lives in the set-up subgraph
  // that the same call builds.
  EXPECT_TRUE(world.nodes->call_for("test_app")->app_already_started);

  World defaults;
  // Borrows finished inner graphs from a fully equipped builder, so that the one below can be made
  // without a config or workflow steps.
  RirorerWorkflows workflows = defaults.builder().rirorer_workflows();
  FixTaskWorkflowGraphBuilder builder(defaults.nodes->factories(), workflows,
                                      test_pull_request_graph(defaults.mw), defaults.mw.func());
  // First the identity of the shared default object, then its content: the default config must
  // equal a freshly made one.
  EXPECT_EQ(builder.config(), default_workflow_config());
  EXPECT_EQ(*builder.config(), WorkflowConfig{});
}

TEST(FixTaskGraph, TheCounterNodesGetOnlyTheirKeys) {
  World world;
  world.builder().build_workflow();
  // Gives the pair of key to increase and key to reset, as handed to the factory for the named
  // node.
  auto keys = [&](const std::string& node) {
    const rirorer::testing::NodeCall* request = world.nodes->call_for(node);
    return std::make_pair(request->retry_key, request->reset_counter_key);
  };
  using Keys = std::pair<std::optional<std::string>, std::optional<std::string>>;
  // This node resets without increasing. It lies between a successful start and the tests, so a
  // later failure gets its full number of start retries.
  EXPECT_EQ(keys("reset_start_app_retry"), (Keys{std::nullopt, "start_app_retry_count"}));
  EXPECT_EQ(keys("increase_ai_iteration_retry"), (Keys{"ai_iteration_retry_count", std::nullopt}));
  // Increasing the rollback counter also resets the AI counter. Without the reset, the round after
  // a rollback would begin with its retries already used up.
  EXPECT_EQ(keys("increase_rollback_retry"), (Keys{"rollback_retry_count", "ai_iteration_retry_count"}));
  EXPECT_EQ(keys("increase_start_app_retry"), (Keys{"start_app_retry_count", std::nullopt}));
}

TEST(FixTaskGraph, ThePullRequestNodeReturnsThePullRequestGraphsWholeFinalState) {
  World world;
  // Set before builder(), which copies it into the pull-request graph.
  world.pull_request_update.rirorer_execution_result = state::RirorerExecutionResult::EXECUTION_COMPLETED;
  FixTaskGraph graph = world.builder().build_workflow();
  std::optional<FixTaskState> update;
  // Streaming is used instead of invoke because the final state could not show which node supplied
  // a key; the callback sees the update of each node.
  graph->stream(World::initial(testing::make_task(RirorerTaskType::FIX)), graph::RunConfig{},
                [&](const graph::StreamItem<FixTaskState>& item) {
                  // An empty namespace means the item belongs to the top level. This keeps out
                  // items from nodes inside the subgraphs.
                  if (item.ns.empty() && item.node == "create_pull_request") update = item.update;
                });
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->rirorer_execution_result);
  EXPECT_TRUE(update->rirorer_task) << "keys the pull-request graph did not change come back too";
  EXPECT_TRUE(update->repos_pull_request);
}

TEST(FixTaskGraph, TheWrappedStopNodeIsSharedWithTheRollback) {
  World world;
  // Failing tests force two rollbacks, which is what makes the stop node run from both of its
  // places.
  world.nodes->scripts["run_testcases"] = [](const FixTaskState&, int) {
    FixTaskState update;
    update.test_cases_run_errors = std::vector<data::Error>{testing::test_error("red")};
    return update;
  };
  world.builder().build_workflow()->invoke(World::initial(testing::make_task(RirorerTaskType::FIX)));
  // Made once but run three times: once in each of the two rollbacks and once at the end. A
  // rollback with a stop node of its own would raise this count.
  EXPECT_EQ(world.nodes->count_of("stop_app"), 1);
  EXPECT_EQ(world.nodes->runs_of("stop_app"), 3);
}

// ---- the setup subgraph ------------------------------------------------------------------------

struct SetupCase {
  std::string name;
  ExecutionMode mode;
  // Decides whether the scripted workflow steps offer a step after the branch set-up, seen as
  // Activate DevContainer at the end of the phases.
  bool dev_container = false;
  // Three states matter: true leads to the detection of run instructions, while false and absent
  // both go straight to the bisect step.
  std::optional<bool> pelverin_changes_allowed;
  bool run_instructions = false;
  Phases phases;
  std::vector<std::string> node_names;  // when given
};
void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class SetupSubgraph : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupSubgraph, FollowsItsWiring) {
  const SetupCase& c = GetParam();
  World world;
  world.nodes->dev_container = c.dev_container;
  // The clone's result carries the permission, because the route after the clone reads it from the
  // state.
  FixTaskState cloned;
  cloned.pelverin_changes_allowed = c.pelverin_changes_allowed;
  world.nodes->scripts["clone_repository"] = testing::returns(cloned);
  FixTaskState detected;
  // Read after the detection step, so it has no effect in cases where that step is not reached.
  detected.repo_has_run_instructions = c.run_instructions;
  world.nodes->scripts["detect_run_instructions"] = testing::returns(detected);
  // Builds the subgraph alone, so the phases contain no code generation or start. The second
  // argument says whether the application was started outside.
  FixTaskGraph setup = world.builder().setup_workflow(c.mode, false);
  setup->invoke(FixTaskState{});
  EXPECT_EQ(world.mw.phases, c.phases);
  // The node list is checked for iterations, where it shows that the first-run nodes are not even
  // added rather than merely not reached.
  if (!c.node_names.empty()) {
    EXPECT_EQ(setup->node_names(), c.node_names);
  }
}

// With changes allowed, the detected instructions choose the branch: found, the compose file is
// generated from the docs; not found, the application is scaffolded. Both branches meet again at
// the bisect step. The iteration cases have no such choice, and the dev container adds one node at
// the end of either mode.
INSTANTIATE_TEST_SUITE_P(
    Table, SetupSubgraph,
    ::testing::Values(
        SetupCase{"IterationStaticAnalysis", ExecutionMode::ITERATION, false, {}, false, kSetupIteration,
                  {"init_repos_state", "clone_repository", "checkout_pr_branch", "rebase_onto_main"}},
        SetupCase{"IterationDevContainer", ExecutionMode::ITERATION, true, {}, false,
                  concat({kSetupIteration, {"Activate DevContainer"}}),
                  {"init_repos_state", "clone_repository", "checkout_pr_branch", "rebase_onto_main",
                   "post_branch_setup"}},
        SetupCase{"FirstRunOwnComposeFile", ExecutionMode::BASELINE, false, {}, false, kSetupBaseline, {}},
        SetupCase{"FirstRunDevContainer", ExecutionMode::BASELINE, true, false, false,
                  concat({kSetupBaseline, {"Activate DevContainer"}}), {}},
        SetupCase{"FirstRunScaffolds", ExecutionMode::BASELINE, false, true, false,
                  {"Initialize Repos State", "Clone Repository", "Detect Run Instructions", "Scaffold App and Docker",
                   "Find issue by git bisect", "Create Branch"},
                  {}},
        SetupCase{"FirstRunFromRunInstructions", ExecutionMode::BASELINE, false, true, true,
                  {"Initialize Repos State", "Clone Repository", "Detect Run Instructions",
                   "Generate Docker Compose from Docs", "Find issue by git bisect", "Create Branch"},
                  {}}),
    [](const auto& info) { return info.param.name; });

// The step after the branch set-up comes from the workflow steps the
// builder is given (the code-validation set-up's), never from the node
// factories; given none, the builder's own StaticAnalysisWorkflowSteps add
// none, whatever the factories could offer.
TEST(SetupSubgraph, TakesItsPostBranchStepFromTheGivenWorkflowStepsAndNoneWithout) {
  World world;
  // Left on for both cases, so the factories could offer the step in either one. What differs is
  // just the workflow steps passed to the builder.
  world.nodes->dev_container = true;
  // The inner graphs are built once and reused, since neither of them plays a part in the set-up
  // subgraph.
  const RirorerWorkflows workflows = world.builder().rirorer_workflows();
  struct Case {
    const char* name;
    std::shared_ptr<node_action::CodeValidationWorkflowSteps> workflow_steps;
    Phases phases;
  };
  const std::vector<Case> cases = {
      {"the set-up's steps", world.nodes, concat({kSetupBaseline, {"Activate DevContainer"}})},
      {"none", nullptr, kSetupBaseline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one world, so the phases of the previous case have to be removed before the
    // exact comparison.
    world.mw.phases.clear();
    // The call records are not cleared, so the case compares the growth of the count and not the
    // count itself.
    const int asked_before = world.nodes->count_of("post_branch_setup");
    FixTaskWorkflowGraphBuilder builder(world.nodes->factories(), workflows, test_pull_request_graph(world.mw),
                                        world.mw.func(), world.config, c.workflow_steps);
    // Holds even when null was passed: the builder puts its own steps in place, so the code that
    // uses them need not handle null.
    ASSERT_TRUE(builder.workflow_steps());
    if (c.workflow_steps) {
      EXPECT_EQ(builder.workflow_steps(), c.workflow_steps);
    } else {
      // Checks the concrete type, because the phases alone could not tell these steps from others
      // that happen to add nothing.
      EXPECT_TRUE(std::dynamic_pointer_cast<node_action::StaticAnalysisWorkflowSteps>(builder.workflow_steps()));
    }
    builder.setup_workflow(ExecutionMode::BASELINE, false)->invoke(FixTaskState{});
    EXPECT_EQ(world.mw.phases, c.phases);
    // The step must be requested exactly once from the given steps. With none given, the factories
    // must not be asked, not even for an answer that is then ignored.
    EXPECT_EQ(world.nodes->count_of("post_branch_setup") - asked_before, c.workflow_steps ? 1 : 0);
  }
}

TEST(SetupSubgraphBisect, LoopsUntilGitNamesTheFirstBadCommit) {
  World world;
  FixTaskState bisect;
  // Set by the start of the bisect, this sends the run into the loop; without it the road goes
  // directly to Create Branch.
  bisect.perform_git_bisect = true;
  world.nodes->scripts["start_git_bisect"] = testing::returns(bisect);
  world.nodes->scripts["evaluate_git_bisect"] = [](const FixTaskState&, int run) {
    FixTaskState update;
    // Run 1 answers true and loops, run 2 answers false and leaves. That gives the two pairs of
    // start and evaluation expected below.
    update.perform_git_bisect = run < 2;
    return update;
  };
  world.builder().setup_workflow(ExecutionMode::BASELINE, false)->invoke(FixTaskState{});
  EXPECT_EQ(world.mw.phases, (Phases{"Initialize Repos State", "Clone Repository", "Find issue by git bisect",
                                     "Start Testing Application", "Evaluate git bisect", "Start Testing Application",
                                     "Evaluate git bisect", "Create Branch"}));
}

TEST(SetupSubgraphBisect, StartErrorsEndTheLoopUnlessTheAppWasStartedOutside) {
  for (bool app_already_started : {false, true}) {
    World world;
    // Makes the scripted starts report errors, so the loop has a reason to end before the first
    // evaluation.
    world.nodes->start_errors = true;
    FixTaskState bisect;
    bisect.perform_git_bisect = true;
    world.nodes->scripts["start_git_bisect"] = testing::returns(bisect);
    FixTaskState done;
    // Ends the loop after one evaluation in the case that reaches it; otherwise the bisect would
    // go on.
    done.perform_git_bisect = false;
    world.nodes->scripts["evaluate_git_bisect"] = testing::returns(done);
    world.builder().setup_workflow(ExecutionMode::BASELINE, app_already_started)->invoke(FixTaskState{});
    // An application started outside is evaluated despite the start errors, while one the run
    // started itself is not. The flag is printed on failure to tell the two passes apart.
    EXPECT_EQ(world.mw.count("Evaluate git bisect"), app_already_started ? 1 : 0) << app_already_started;
    // Both ways out of the loop lead on to the branch, so a start error ends the bisect but not
    // the set-up.
    EXPECT_EQ(world.mw.phases.back(), "Create Branch");
  }
}

TEST(SetupSubgraph, ItsRebaseIsNotTheTopLevelRebase) {
  World world;
  world.builder().build_workflow(ExecutionMode::ITERATION);
  // Iteration mode is needed, because its set-up has a rebase of its own. One node is made for the
  // subgraph and one for the top level; a shared node would give 1.
  EXPECT_EQ(world.nodes->count_of("rebase_onto_main"), 2);
}

}  // namespace
}  // namespace rirorer::workflow::builder
