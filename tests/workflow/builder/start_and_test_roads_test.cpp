// The fix-task graph with the real application and test nodes in its start
// and test-run roads: the customer projects over a real repository whose
// runner is scripted behind the runner interface, the retry counters, the
// clean-up, the test run against the shared platform fakes, the execution
// result and the stop. The coding steps stay recording nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/core/clock.hpp"
#include "testing/fakes/services/quorvelta/fake_quorvelta_api_service.hpp"
#include "testing/fakes/services/quorvelta/fake_quorvelta_cli_service.hpp"
#include "testing/workflow/builder/graph_test_support.hpp"
#include "testing/workflow/real_projects.hpp"
#include "workflow/builder/fix_task_workflow_builder.hpp"
#include "workflow/builder/rirorer/rirorer_workflow_builder.hpp"
#include "workflow/node_action/core/cleanup_start_app_node.hpp"
#include "workflow/node_action/core/collect_execution_result_node.hpp"
#include "workflow/node_action/core/retries_counter_manager_node.hpp"
#include "workflow/node_action/core/run_testcases_by_uuid_node.hpp"
#include "workflow/node_action/core/start_app_node.hpp"
#include "workflow/node_action/core/stop_app_node.hpp"

namespace rirorer::workflow::builder {
namespace {

using Phases = std::vector<std::string>;
using Calls = std::vector<std::string>;
using rirorer::testing::ScriptedNodeFactories;
using state::RirorerExecutionResult;

// The node object serving a graph node, run as that node's script.
testing::Script run(std::shared_ptr<graph::Node<FixTaskState>> node) {
  return [node](const FixTaskState& state, int) { return node->invoke(state); };
}

class StartAndTestRoads : public ::testing::Test {
 protected:
  StartAndTestRoads() {
    projects.add("app");
    manager = projects.manager();
    using node_action::RetryCounterManagerNode;
    auto& scripts = nodes->scripts;
    scripts["collect_context"] = testing::collect_context_script();
    scripts["validate_plan"] = testing::validate_plan_script(0);
    scripts["start_app"] = run(std::make_shared<node_action::StartAppNode>(manager, false));
    scripts["cleanup_start_app"] = run(std::make_shared<node_action::CleanupStartAppNode>(manager));
    scripts["reset_start_app_retry"] =
        run(std::make_shared<RetryCounterManagerNode<FixTaskState>>(std::nullopt, "start_app_retry_count"));
    scripts["increase_start_app_retry"] =
        run(std::make_shared<RetryCounterManagerNode<FixTaskState>>("start_app_retry_count"));
    scripts["increase_ai_iteration_retry"] =
        run(std::make_shared<RetryCounterManagerNode<FixTaskState>>("ai_iteration_retry_count"));
    scripts["increase_rollback_retry"] = run(
        std::make_shared<RetryCounterManagerNode<FixTaskState>>("rollback_retry_count", "ai_iteration_retry_count"));
    status->status_answer.status = "Finished";
    status->status_answer.detailsUrl = "https://platform.test/runs/7";
    scripts["run_testcases"] = run(std::make_shared<node_action::RunTestCasesByUuidNode>(
        status, tool, false, manager, std::make_shared<core::RecordingSleeper>()));
    scripts["collect_execution_result"] = run(std::make_shared<node_action::CollectExecutionResultNode>());
    scripts["stop_app"] = run(std::make_shared<node_action::StopAppNode>(false, manager));
  }

  // Runs the whole graph; returns its phases from the first start on.
  Phases run_graph() {
    const auto factories = nodes->factories();
    RirorerWorkflows workflows{build_rirorer_workflow_graph_baseline_mode(factories, mw.func()),
                               build_fix_start_app_errors_workflow_graph(factories, mw.func())};
    graph::StateGraph<state::GitPRState> pull_request;
    pull_request.add_node("open_pull_request", mw.for_state<state::GitPRState>()(
                                                   "Create Pull Request", [](const state::GitPRState&) {
                                                     return state::GitPRState{};
                                                   }));
    pull_request.add_edge(graph::START, "open_pull_request");
    pull_request.add_edge("open_pull_request", graph::END);
    FixTaskState initial;
    initial.rirorer_task = testing::make_task(data::RirorerTaskType::FIX);
    initial.test_cases_uuid = std::vector<std::string>{"tc-1"};
    final_state = FixTaskWorkflowGraphBuilder(factories, workflows, pull_request.compile(), mw.func())
                      .build_workflow()
                      ->invoke(initial);
    const auto first_start = std::find(mw.phases.begin(), mw.phases.end(), "Start Application");
    return Phases(first_start, mw.phases.end());
  }

  node_action::testing::RealProjects projects;
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> manager;
  std::shared_ptr<ScriptedNodeFactories> nodes = std::make_shared<ScriptedNodeFactories>();
  testing::RecordingMiddleware mw;
  std::shared_ptr<rirorer::testing::FakeQuorveltaApiService> status =
      std::make_shared<rirorer::testing::FakeQuorveltaApiService>();
  std::shared_ptr<rirorer::testing::FakeQuorveltaCliService> tool =
      std::make_shared<rirorer::testing::FakeQuorveltaCliService>();
  FixTaskState final_state;
};

const Phases kRetry{"Start Application", "Increase Start App Retry", "Fix Start App Errors", "Review Start App Fixes"};
const Phases kCleanup{"Start Application", "Cleaning cache and retrying Start App", "Fix Start App Errors",
                      "Review Start App Fixes"};
const Phases kTail{"Collect Reply PR Comments", "Collect Execution Result", "Create Pull Request", "Stop Application"};

Phases concat(std::initializer_list<Phases> parts) {
  Phases out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST_F(StartAndTestRoads, AStartThatNeverAnswersMakesEightAttemptsAroundOneCleanup) {
  projects.runner_factory->fail_run = "Failed to start application: http://localhost:3000";

  const Phases phases = run_graph();

  EXPECT_EQ(phases, concat({kRetry, kRetry, kRetry, kCleanup, kRetry, kRetry, kRetry, {"Start Application"}, kTail}));
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "Start Application"), 8);
  EXPECT_EQ(projects.runner_factory->calls,
            (Calls{"build", "run(true)", "run(true)", "run(true)", "run(true)", "cleanup", "run(true)", "run(true)",
                   "run(true)", "run(true)", "stop"}));
  EXPECT_TRUE(tool->calls().empty()) << "no test run";
  EXPECT_EQ(final_state.rirorer_execution_result,
            std::optional<RirorerExecutionResult>(RirorerExecutionResult::EXECUTION_INCOMPLETE))
      << "the last failed start still stands";
}

TEST_F(StartAndTestRoads, APassingRunStartsOnceRunsTheTestsAndGoesToTheReplies) {
  const Phases phases = run_graph();

  EXPECT_EQ(phases, concat({{"Start Application", "Run Test Cases"}, kTail}));
  EXPECT_EQ(projects.runner_factory->calls, (Calls{"build", "run(true)", "stop"}));
  ASSERT_EQ(tool->calls().size(), 1u);
  EXPECT_EQ(final_state.test_cases_run_details_url, "https://platform.test/runs/7");
  EXPECT_EQ(final_state.rirorer_execution_result,
            std::optional<RirorerExecutionResult>(RirorerExecutionResult::EXECUTION_COMPLETED));
}

}  // namespace
}  // namespace rirorer::workflow::builder
