// The rirorer graphs: their roads with scripted nodes and their routes.
#include "workflow/builder/rirorer/rirorer_workflow_builder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/workflow/builder/graph_test_support.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::workflow::builder {
namespace {

using data::RirorerTaskType;
using testing::RecordingMiddleware;
using rirorer::testing::ScriptedNodeFactories;
using Lines = std::vector<rirorer::testing::LoggedLine>;
using Phases = std::vector<std::string>;
using Names = std::vector<std::string>;

// The captures below compare the complete list of lines under this logger, so one more or one
// reworded message from the builder fails these tests.
constexpr const char* kRirorerWorkflowBuilderLogger = "rirorer.workflow.builder.rirorer.rirorer_workflow_builder";

// The order counts, because the list is compared with node_names() as a vector. It names the nodes
// a graph holds and not those that ran: archive_failed_plan is here although a clean pass never
// enters it.
const Names kBaselineNodes{"collect_context", "detect_context_conflicts", "search_commits",
                           "debug_and_plan",  "validate_plan",            "archive_failed_plan",
                           "implement",       "run_code_gen_self_review"};

struct Fixture {
  std::shared_ptr<ScriptedNodeFactories> nodes = std::make_shared<ScriptedNodeFactories>();
  RecordingMiddleware mw;

  // Replaces the two scripts that steer the roads: one supplies the context with the earlier
  // iterations, the other decides how many validations fail before a plan passes. The defaults
  // give a first plan that passes and no history.
  explicit Fixture(int plan_lint_failures = 0, std::vector<data::Iteration> previous_iterations = {}) {
    nodes->scripts["collect_context"] = testing::collect_context_script(std::move(previous_iterations));
    nodes->scripts["validate_plan"] = testing::validate_plan_script(plan_lint_failures);
  }
  // Makes the optional last node through the same recording factories as the others, so its
  // wrapping shows up in recorder_wraps too. Tests that want the graph without it pass a null node
  // instead.
  FixTaskNodeObject prebuild() { return node_action::serving(nodes->make({.method = "prebuild_validation"}), "run_prebuild_validation"); }
};

// ---- baseline ---------------------------------------------------------------------------------

struct BaselineCase {
  // Becomes the suffix of the generated test name, so it must be unique within its table and hold
  // nothing but letters, digits and underscores.
  std::string name;
  // Unset and 0 both mean a first pass; 1 makes it a retry pass, which leaves out the commit
  // search.
  std::optional<int> ai_iteration_retry_count;
  int plan_lint_failures = 0;
  bool prebuild = false;
  Phases phases;
};
// GoogleTest finds this overload through the type's namespace and prints the case name on a
// failure instead of the raw bytes of the struct.
void PrintTo(const BaselineCase& c, std::ostream* os) { *os << c.name; }

class BaselineGraph : public ::testing::TestWithParam<BaselineCase> {};

// Checks two separate things for each row: the phases that the middleware saw while the graph ran,
// and the nodes that the graph holds whatever road was taken.
TEST_P(BaselineGraph, RunsThePhasesOfItsRoad) {
  const BaselineCase& c = GetParam();
  Fixture f(c.plan_lint_failures);
  FixTaskGraph graph =
      build_rirorer_workflow_graph_baseline_mode(f.nodes->factories(), f.mw.func(), c.prebuild ? f.prebuild() : nullptr);
  FixTaskState state;
  state.ai_iteration_retry_count = c.ai_iteration_retry_count;
  graph->invoke(state);
  EXPECT_EQ(f.mw.phases, c.phases);
  // Works on a copy, since the constant is shared with the iteration fallback test. The prebuild
  // node is expected at the end, after the baseline ones.
  Names names = kBaselineNodes;
  if (c.prebuild) names.push_back("run_prebuild_validation");
  EXPECT_EQ(graph->node_names(), names);
}

// The road of a first pass whose plan is accepted at once. The iteration table uses it as well,
// for the case that falls back to the baseline graph.
const Phases kFirstPass{"Collect Context", "Context Conflict Detection", "Search Related Commits", "Debug and Plan",
                        "Validate Plan",   "Implement Fix",              "Self Review Changes"};

// With 1 failure the first plan is archived and the second one passes. With 5 failures the phases
// are the same: the second rejection goes on to the implement step, so the other three failures
// are never reached. The rows with a retry count of 0 and the one with none both search commits,
// while the row with 1 goes from the conflict check straight to planning.
INSTANTIATE_TEST_SUITE_P(
    Table, BaselineGraph,
    ::testing::Values(
        BaselineCase{"FirstPass", std::nullopt, 0, false, kFirstPass},
        BaselineCase{"RetryPassSkipsTheCommitSearch", 1, 0, false,
                     {"Collect Context", "Context Conflict Detection", "Debug and Plan", "Validate Plan",
                      "Implement Fix", "Self Review Changes"}},
        BaselineCase{"OneReplan", 0, 1, false,
                     {"Collect Context", "Context Conflict Detection", "Search Related Commits", "Debug and Plan",
                      "Validate Plan", "Archive Plan-Lint Rejection", "Debug and Plan", "Validate Plan",
                      "Implement Fix", "Self Review Changes"}},
        BaselineCase{"APlanThatKeepsFailingIsImplementedAfterOneReplan", 0, 5, false,
                     {"Collect Context", "Context Conflict Detection", "Search Related Commits", "Debug and Plan",
                      "Validate Plan", "Archive Plan-Lint Rejection", "Debug and Plan", "Validate Plan",
                      "Implement Fix", "Self Review Changes"}},
        BaselineCase{"WithPrebuildValidation", 0, 0, true,
                     {"Collect Context", "Context Conflict Detection", "Search Related Commits", "Debug and Plan",
                      "Validate Plan", "Implement Fix", "Self Review Changes", "Pre-Build Validation"}}),
    [](const auto& info) { return info.param.name; });

// The graph is built but not invoked, so what is checked here is settled while building: the log
// line, the collectors, the methods behind the nodes and the recorder wrapping.
TEST(BaselineGraphBuild, AsksForItsNodesAndRecordsTheCodeChangingSteps) {
  Fixture f;
  rirorer::testing::LogCapture capture(kRirorerWorkflowBuilderLogger);
  build_rirorer_workflow_graph_baseline_mode(f.nodes->factories(), f.mw.func(), f.prebuild());
  EXPECT_EQ(capture.logged_lines(), (Lines{{logging::DEBUG_UI, "Building rirorer workflow for BASELINE mode..."}}));
  // The collectors are compared in order. The last two belong to the baseline graph; the iteration
  // graph is expected to go without them.
  EXPECT_EQ(f.nodes->call_for("collect_context")->collectors,
            (Names{"ApplicationLogPathCollector", "ScreenshotsCollector", "GitBisectCollector", "JiraTicketCollector"}));
  EXPECT_EQ(f.nodes->call_for("implement")->method, "implement");
  // The node keeps its name in both modes, but the method behind it differs: self_review here,
  // self_review_with_pr_files in iteration mode.
  EXPECT_EQ(f.nodes->call_for("run_code_gen_self_review")->method, "self_review");
  // The list follows the order in which the nodes are wrapped. Context, search, planning,
  // validation and archive steps must not appear in it.
  EXPECT_EQ(f.nodes->recorder_wraps,
            (Names{"implement/implement", "self_review/self_review", "pre_build_validation/pre_build_validation"}));
}

// An exception from a node leaves invoke() as it is, without a retry or a detour. The failing
// phase is still the last one recorded, so the middleware notes a phase even when its node throws,
// and nothing runs after it.
TEST(BaselineGraphBuild, ANodeErrorEndsThePass) {
  Fixture f;
  f.nodes->scripts["debug_and_plan"] = testing::throws_runtime_error("agent crashed");
  FixTaskGraph graph = build_rirorer_workflow_graph_baseline_mode(f.nodes->factories(), f.mw.func());
  EXPECT_THROW(graph->invoke(FixTaskState{}), std::runtime_error);
  EXPECT_EQ(f.mw.phases.back(), "Debug and Plan");
}

struct PlanRouteCase {
  std::string name;
  // Unset stands for a state in which the field was never written, which is a different input from
  // an empty list; both must lead to the implement step.
  std::optional<std::vector<std::string>> violations;
  std::optional<int> retry_count;
  std::string label;
  Lines lines;
};
void PrintTo(const PlanRouteCase& c, std::ostream* os) { *os << c.name; }

class RouteAfterValidatePlan : public ::testing::TestWithParam<PlanRouteCase> {};

// Calls the route function directly, without a graph, so the count can be set to values that a
// normal run would not reach, such as 7 without violations.
TEST_P(RouteAfterValidatePlan, ReplansAtMostOnce) {
  const PlanRouteCase& c = GetParam();
  FixTaskState state;
  // The field is left alone when the case has no list. Otherwise the inner optional is spelled
  // out, so that the state gets a written field that holds a value.
  if (c.violations) state.plan_lint_violations = std::optional<std::vector<std::string>>(*c.violations);
  state.plan_lint_retry_count = c.retry_count;
  // The capture must exist before the call, since the route logs while it decides.
  rirorer::testing::LogCapture capture(kRirorerWorkflowBuilderLogger);
  EXPECT_EQ(route_after_validate_plan(state), c.label);
  EXPECT_EQ(capture.logged_lines(), c.lines);
}

// The text speaks of 1 re-plan although its case has a count of 2, so the number is not the bare
// count. The repos are listed in square brackets, in single quotes and separated by a comma and a
// space.
const std::string kGiveUp =
    "Plan-lint still failing after 1 re-plan attempt(s) (missing repos: ['repo-b', 'repo-c']); proceeding to "
    "implement with the partial plan so the next AI iteration can build on real changes plus the plan-lint history.";

// The limit lies between 1 and 2: a count of 1 still archives and plans again, while 2 gives up
// with a warning and implements the partial plan. A missing count is logged as attempt 0 and also
// plans again. Without violations the count does not matter, as the row with 7 shows, and nothing
// is logged.
INSTANTIATE_TEST_SUITE_P(
    Table, RouteAfterValidatePlan,
    ::testing::Values(
        PlanRouteCase{"NoViolations", std::nullopt, 7, "implement", {}},
        PlanRouteCase{"EmptyViolations", std::vector<std::string>{}, 0, "implement", {}},
        PlanRouteCase{"MissingCountReplans", std::vector<std::string>{"repo-b"}, std::nullopt, "archive_failed_plan",
                      {{logging::DEBUG, "Plan-lint failed (missing repos: ['repo-b']); re-planning in-place (attempt 0/1)."}}},
        PlanRouteCase{"CountOneReplans", std::vector<std::string>{"repo-b"}, 1, "archive_failed_plan",
                      {{logging::DEBUG, "Plan-lint failed (missing repos: ['repo-b']); re-planning in-place (attempt 1/1)."}}},
        PlanRouteCase{"CountTwoImplements", std::vector<std::string>{"repo-b", "repo-c"}, 2, "implement",
                      {{logging::WARNING, kGiveUp}}}),
    [](const auto& info) { return info.param.name; });

// One state and one capture serve all three calls, so the expected lines add up in call order: two
// for a first iteration, from the unset count and from 0, then one for the retry with 1.
TEST(RouteAfterConflicts, SkipsTheCommitSearchOnRetryPasses) {
  rirorer::testing::LogCapture capture(kRirorerWorkflowBuilderLogger);
  FixTaskState state;
  EXPECT_EQ(route_after_conflicts(state), "search_commits");
  state.ai_iteration_retry_count = 0;
  EXPECT_EQ(route_after_conflicts(state), "search_commits");
  state.ai_iteration_retry_count = 1;
  EXPECT_EQ(route_after_conflicts(state), "debug_and_plan");
  EXPECT_EQ(capture.logged_lines(), (Lines{{logging::DEBUG, "First iteration; routing to search_commits."},
                                   {logging::DEBUG, "First iteration; routing to search_commits."},
                                   {logging::DEBUG, "Retry iteration; routing to debug_and_plan."}}));
}

// ---- iteration --------------------------------------------------------------------------------

struct IterationCase {
  std::string name;
  // The type matters beside the iterations: a PULL_REQUEST task with no iterations at all still
  // fixes comments.
  RirorerTaskType type = RirorerTaskType::FIX;
  std::vector<data::Iteration> iterations;  // the last one is the current iteration
  // Puts one test error into the state before the run, which takes the plan, validate and
  // implement road whatever the iteration asks for.
  bool test_errors = false;
  int plan_lint_failures = 0;
  bool prebuild = false;
  Phases phases;
  // Collectors are picked from the inputs while the graph is built, so they can name the comments
  // collector even when the road taken never fixes comments.
  Names collectors;
};
void PrintTo(const IterationCase& c, std::ostream* os) { *os << c.name; }

class IterationGraph : public ::testing::TestWithParam<IterationCase> {};

// Runs the graph of one iteration and compares its phases and collectors. The builder gets the
// inputs, while the errors are put into the state after building, so the error override has to be
// decided while the graph runs.
TEST_P(IterationGraph, TakesTheRoadOfTheIteration) {
  const IterationCase& c = GetParam();
  data::UserInputs inputs;
  inputs.iterations = c.iterations;
  // The scripted context gets the same earlier iterations that follow from the inputs. The verify
  // step depends on the context in the state, so a mismatch would test a road that the inputs do
  // not describe.
  Fixture f(c.plan_lint_failures, data::get_previous_iterations(inputs, c.type));
  FixTaskGraph graph = build_rirorer_workflow_graph_iteration_mode(inputs, c.type, f.nodes->factories(), f.mw.func(),
                                                                   c.prebuild ? f.prebuild() : nullptr);
  FixTaskState state;
  if (c.test_errors) state.test_cases_run_errors = std::vector<data::Error>{testing::test_error("red")};
  graph->invoke(state);
  EXPECT_EQ(f.mw.phases, c.phases);
  EXPECT_EQ(f.nodes->call_for("collect_context")->collectors, c.collectors);
}

// Iteration mode and the start-app graph share this short list; the bisect and ticket collectors
// of the baseline are left out.
const Names kTwoCollectors{"ApplicationLogPathCollector", "ScreenshotsCollector"};
const Names kWithComments{"ApplicationLogPathCollector", "ScreenshotsCollector", "GithubCommentsCollector"};

// Each iteration is given as its request text and its comments flag. In the first row the earlier
// text asks for a logout link, so prior work is verified; the current text is empty and the flag
// is true, so the road turns to the comments without a search or a plan. A direct request searches
// and plans but skips plan validation. Text made of blanks, tabs and newlines counts as no
// request, both for the current iteration and for an earlier one.
INSTANTIATE_TEST_SUITE_P(
    Table, IterationGraph,
    ::testing::Values(
        IterationCase{.name = "ReviewCommentsAfterEarlierRequirementsWithPrebuild",
                      .iterations = {testing::iteration("add a logout link", false), testing::iteration("", true)},
                      .prebuild = true,
                      .phases = {"Collect Context", "Context Conflict Detection", "Verify Prior Iteration Work",
                                 "Fix PR Comments", "Self Review Changes", "Pre-Build Validation"},
                      .collectors = kWithComments},
        IterationCase{.name = "PullRequestTaskWithoutIterationsFixesComments",
                      .type = RirorerTaskType::PULL_REQUEST,
                      .phases = {"Collect Context", "Context Conflict Detection", "Fix PR Comments",
                                 "Self Review Changes"},
                      .collectors = kWithComments},
        IterationCase{.name = "DirectRequestThenComments",
                      .iterations = {testing::iteration("rename the button", true)},
                      .phases = {"Collect Context", "Context Conflict Detection", "Search Related Commits",
                                 "Debug and Plan", "Generate Changes (Direct Request)", "Fix PR Comments",
                                 "Self Review Changes"},
                      .collectors = kWithComments},
        IterationCase{.name = "DirectRequestOnly",
                      .iterations = {testing::iteration("rename the button", std::nullopt)},
                      .phases = {"Collect Context", "Context Conflict Detection", "Search Related Commits",
                                 "Debug and Plan", "Generate Changes (Direct Request)", "Self Review Changes"},
                      .collectors = kTwoCollectors},
        IterationCase{.name = "DirectRequestAfterEarlierRequirements",
                      .iterations = {testing::iteration("", true), testing::iteration("rename the button", false)},
                      .phases = {"Collect Context", "Context Conflict Detection", "Search Related Commits",
                                 "Debug and Plan", "Verify Prior Iteration Work", "Generate Changes (Direct Request)",
                                 "Self Review Changes"},
                      .collectors = kTwoCollectors},
        IterationCase{.name = "TestErrorsOverrideTheRequests",
                      .iterations = {testing::iteration("rename the button", true)},
                      .test_errors = true,
                      .phases = {"Collect Context", "Context Conflict Detection", "Debug and Plan", "Validate Plan",
                                 "Implement Fix", "Self Review Changes"},
                      .collectors = kWithComments},
        IterationCase{.name = "TestErrorsVerifyEarlierWorkAfterEveryPlan",
                      .iterations = {testing::iteration("add a logout link", false),
                                     testing::iteration("rename the button", false)},
                      .test_errors = true,
                      .plan_lint_failures = 1,
                      .phases = {"Collect Context", "Context Conflict Detection", "Debug and Plan",
                                 "Verify Prior Iteration Work", "Validate Plan", "Archive Plan-Lint Rejection",
                                 "Debug and Plan", "Verify Prior Iteration Work", "Validate Plan", "Implement Fix",
                                 "Self Review Changes"},
                      .collectors = kTwoCollectors},
        IterationCase{.name = "BlankEarlierRequestIsNoRequirement",
                      .iterations = {testing::iteration(" \n\t ", false), testing::iteration("", true)},
                      .phases = {"Collect Context", "Context Conflict Detection", "Fix PR Comments",
                                 "Self Review Changes"},
                      .collectors = kWithComments},
        IterationCase{.name = "NothingAskedFallsBackToBaseline",
                      .iterations = {testing::iteration("  \n ", std::nullopt)},
                      .phases = kFirstPass,
                      .collectors = {"ApplicationLogPathCollector", "ScreenshotsCollector", "GitBisectCollector",
                                     "JiraTicketCollector"}}),
    [](const auto& info) { return info.param.name; });

// All roads are wired into one graph, so it holds eleven nodes although a single request visits
// just some of them. No prebuild node is passed, so neither list mentions one.
TEST(IterationGraphBuild, HoldsElevenNodesAndRecordsTheCodeChangingSteps) {
  Fixture f;
  data::UserInputs inputs;
  inputs.iterations = std::vector<data::Iteration>{testing::iteration("rename the button", true)};
  rirorer::testing::LogCapture capture(kRirorerWorkflowBuilderLogger);
  FixTaskGraph graph = build_rirorer_workflow_graph_iteration_mode(inputs, RirorerTaskType::FIX, f.nodes->factories(), f.mw.func());
  EXPECT_EQ(graph->node_names(),
            (Names{"collect_context", "detect_context_conflicts", "search_commits", "debug_and_plan", "validate_plan",
                   "archive_failed_plan", "implement", "run_code_gen_direct_request", "verify_prior_iteration_work",
                   "run_code_gen_fix_pr_commands", "run_code_gen_self_review"}));
  // Beside the baseline's two, the three nodes of iteration mode are wrapped as well: the direct
  // request, the verification of prior work and the comment fixes.
  EXPECT_EQ(f.nodes->recorder_wraps,
            (Names{"implement/implement", "direct_request/direct_request",
                   "verify_prior_iteration_work/verify_prior_iteration_work", "fix_pr_comments/fix_pr_comments",
                   "self_review/self_review"}));
  EXPECT_EQ(f.nodes->call_for("run_code_gen_self_review")->method, "self_review_with_pr_files");
  // The order is part of the check: the collector is announced before the mode line that sums up
  // both flags.
  EXPECT_EQ(capture.logged_lines(), (Lines{{logging::DEBUG_UI, "Building rirorer workflow for ITERATION mode..."},
                                   {logging::DEBUG_UI, "Adding GitHub comments collector for PR comments..."},
                                   {logging::DEBUG_UI, "Iteration mode: directRequest=True, updatePrComments=True"}}));
}

// The request is empty and the comments flag unset, so the iteration builder hands over to the
// baseline one. The log shows this by ending with the baseline's own opening line, and the unset
// flag is printed as None, not as False.
TEST(IterationGraphBuild, FallsBackToTheBaselineGraphWhenNothingIsAsked) {
  Fixture f;
  data::UserInputs inputs;
  inputs.iterations = std::vector<data::Iteration>{testing::iteration("", std::nullopt)};
  rirorer::testing::LogCapture capture(kRirorerWorkflowBuilderLogger);
  FixTaskGraph graph = build_rirorer_workflow_graph_iteration_mode(inputs, RirorerTaskType::FEATURE, f.nodes->factories(), f.mw.func());
  // Equality with the baseline list also proves that none of the iteration nodes were left in the
  // graph.
  EXPECT_EQ(graph->node_names(), kBaselineNodes);
  EXPECT_EQ(capture.logged_lines(),
            (Lines{{logging::DEBUG_UI, "Building rirorer workflow for ITERATION mode..."},
                   {logging::DEBUG_UI, "Iteration mode: directRequest=False, updatePrComments=None"},
                   {logging::DEBUG_UI, "No direct request or PR comments to fix; defaulting to baseline rirorer prompt."},
                   {logging::DEBUG_UI, "Building rirorer workflow for BASELINE mode..."}}));
}

// The two readers treat a missing context differently: the route after conflicts throws a
// KeyError, while the requirement check answers false for the same empty state.
TEST(IterationRoutesTest, NeedTheContextThatCollectContextWrites) {
  IterationRoutes routes(true, true);
  EXPECT_THROW(routes.route_after_conflicts(FixTaskState{}), core::KeyError);
  EXPECT_FALSE(has_previous_iteration_requirements(FixTaskState{}));
  FixTaskState state;
  // The first earlier iteration is blank and the second asks for "x", which shows that one real
  // request among them is enough.
  state.rirorer_context = testing::make_context({}, {testing::iteration("", false), testing::iteration("x", false)});
  EXPECT_TRUE(has_previous_iteration_requirements(state));
  // With the comments flag true the step after the iteration's work is the comment fix; with the
  // flag unset, as in the next check, it is the self review.
  EXPECT_EQ(routes.route_after_iteration_mode(state), "run_code_gen_fix_pr_commands");
  EXPECT_EQ(IterationRoutes(true, std::nullopt).route_after_iteration_mode(state), "run_code_gen_self_review");
}

// ---- fix-start-app-errors and documentation ------------------------------------------------------

TEST(FixStartAppErrorsGraph, IsLinearWithAnUnwrappedContextNode) {
  // Both rounds get a new fixture and a new capture. The recorders keep adding to their lists, so
  // reusing them would mix the first round's phases and wraps into the second.
  for (bool with_prebuild : {false, true}) {
    Fixture f;
    rirorer::testing::LogCapture capture(kRirorerWorkflowBuilderLogger);
    FixTaskGraph graph =
        build_fix_start_app_errors_workflow_graph(f.nodes->factories(), f.mw.func(), with_prebuild ? f.prebuild() : nullptr);
    graph->invoke(FixTaskState{});
    Names names{"collect_context", "fix_errors", "review_changes"};
    // The context node is missing here on purpose: it is not wrapped by the middleware and so
    // leaves no phase.
    Phases phases{"Fix Start App Errors", "Review Start App Fixes"};
    Names recorded{"start_app_fix/start_app_fix", "start_app_review/self_review"};
    if (with_prebuild) {
      names.push_back("run_prebuild_validation");
      phases.push_back("Pre-Build Validation");
      recorded.push_back("pre_build_validation/pre_build_validation");
    }
    EXPECT_EQ(graph->node_names(), names);
    EXPECT_EQ(f.mw.phases, phases);
    EXPECT_EQ(f.nodes->recorder_wraps, recorded);
    // As the phases cannot show the context node, the factories' own run list proves that it ran,
    // and that it ran first.
    EXPECT_EQ(f.nodes->ran.front(), "collect_context");
    EXPECT_EQ(f.nodes->call_for("collect_context")->collectors, kTwoCollectors);
    EXPECT_EQ(f.nodes->call_for("fix_errors")->method, "fix_start_app_errors");
    EXPECT_EQ(f.nodes->call_for("review_changes")->method, "review_start_app_fixes");
    EXPECT_EQ(capture.logged_lines(), (Lines{{logging::DEBUG_UI, "Building fix start app reviewer workflow graph..."}}));
  }
}

// The single node is wrapped by the middleware, hence the one phase, but not by the recorder,
// hence the empty wrap list.
TEST(DocumentationGraph, HasOneWrappedNode) {
  Fixture f;
  rirorer::testing::LogCapture capture(kRirorerWorkflowBuilderLogger);
  FixTaskGraph graph = build_rirorer_workflow_graph_documentation_generation(f.nodes->factories(), f.mw.func());
  graph->invoke(FixTaskState{});
  EXPECT_EQ(graph->node_names(), Names{"generate_documentation"});
  EXPECT_EQ(f.mw.phases, Phases{"Generate Documentation"});
  EXPECT_EQ(f.nodes->call_for("generate_documentation")->method, "generate_documentation");
  EXPECT_TRUE(f.nodes->recorder_wraps.empty());
  EXPECT_EQ(capture.logged_lines(), (Lines{{logging::DEBUG_UI, "Building rirorer workflow for Documentation generation..."}}));
}

}  // namespace
}  // namespace rirorer::workflow::builder
