// The graph assembly with the production node factories: a real task's
// graphs assemble (the dev-container road over fakes), and a request that
// lacks a collaborator a node needs is refused while assembling.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/production_node_factories.hpp"
#include "testing/fakes/services/quorvelta/cli/fake_quorvelta_cli_service.hpp"
#include "testing/log_capture.hpp"
#include "support/core/errors.hpp"
#include "testing/workflow/task_setup/assembly_fixture.hpp"
#include "testing/workflow/task_setup/fake_dev_container_road.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/task_setup/workflow_builder.hpp"

namespace rirorer::workflow::task_setup {
namespace {

using rirorer::cli::production_node_factories;
using rirorer::testing::LogCapture;

// Every fix-task test goes through this wrapper, so the production factories are the ones under
// test. The qualified name reaches the two-argument builder of the enclosing namespace: lookup
// there finds that declaration directly and does not go on to this wrapper in the unnamed
// namespace.
FixTaskGraph build_fix_task_workflow(const FixTaskWorkflowRequest& request) {
  return task_setup::build_fix_task_workflow(request, production_node_factories);
}
// Takes the request by value because it fills in two collaborators before assembling; whatever the
// caller put in path_manager or http_client is replaced. The working directory comes from the
// task's own workspace spec, so task_workspace_spec must be set, as it is dereferenced here.
FixTaskGraph build_agent_only_workflow(AgentOnlyWorkflowRequest request) {
  request.path_manager = std::make_shared<const PathManager>(request.task_workspace_spec->workdir(), "");
  request.http_client = std::make_shared<http::CurlHttpClient>();
  return task_setup::build_agent_only_workflow(request, production_node_factories);
}

// The request of a run with every collaborator: its PathManager works in
// `ws`, its test runner a shared fake.
FixTaskWorkflowRequest request_with_paths(std::shared_ptr<const data::RirorerTask> task, Workspace& ws,
                                          std::shared_ptr<const TaskWorkspaceSpec> workspace) {
  // request_for supplies the base request, and the lines below add the collaborators that the
  // refusal case leaves out by calling request_for directly.
  FixTaskWorkflowRequest request = request_for(std::move(task), std::move(workspace));
  request.path_manager = std::make_shared<const PathManager>(ws.dir.str() + "/work", ws.dir.str() + "/run.log");
  request.quorvelta_cli_service = std::make_shared<rirorer::testing::FakeQuorveltaCliService>();
  return request;
}

TEST(FixTaskAssembly, BuildsForRealAndIsRefusedWithoutACollaboratorANodeNeeds) {
  Workspace ws;
  auto task = static_analysis_task("STATIC_ANALYSIS");
  // Both captures must exist before the graph is built. The narrow one allows an exact comparison
  // of the builder's own lines; the one on the parent name also sees the "Building rirorer
  // workflow" line, which is absent from the builder's list below.
  LogCapture log("rirorer.workflow.task_setup.workflow_builder", logging::TRACE);
  LogCapture workflow_log("rirorer.workflow", logging::TRACE);
  const FixTaskGraph graph =
      build_fix_task_workflow(request_with_paths(task, ws, ws.make({ws.repository("o/app", "app")}, 0)));
  ASSERT_TRUE(graph);
  // The pull-request line follows the rirorer graph's own building line.
  const std::vector<std::string> lines = workflow_log.messages(logging::DEBUG_UI);
  // Gives the index of the first line starting with the prefix, or lines.size() when there is
  // none.
  auto at = [&](std::string_view prefix) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); }) -
           lines.begin();
  };
  EXPECT_LT(at("In baseline, setting"), at("Building rirorer workflow for BASELINE mode..."));
  EXPECT_LT(at("Building rirorer workflow for BASELINE mode..."), at("Building create pull request workflow graph."));
  // Needed because a missing last line would satisfy the comparison above: with 8 captured lines
  // it would sit at index 8, and 5 < 8 holds. Here 8 < 8 fails. A missing earlier line already
  // fails, since no index exceeds lines.size().
  EXPECT_LT(at("Building create pull request workflow graph."), static_cast<std::ptrdiff_t>(lines.size()));
  // Whole-vector equality fixes the text, order and number of the lines, so one extra DEBUG_UI
  // message from this logger fails the test too.
  EXPECT_EQ(log.messages(logging::DEBUG_UI),
            (std::vector<std::string>{
                "Code validation strategy: STATIC_ANALYSIS",
                "Setting up Git Service Provider for repo o/app at " + (ws.dir.path() / "app").string(),
                "Setting up App Runner Manager Factory for repo o/app at " + (ws.dir.path() / "app").string() +
                    ". Application log path: " + (ws.dir.path() / "logs" / "app").string(),
                "Building fix task workflow for execution mode: ExecutionMode.BASELINE",
                "In baseline, setting pull request strategy to CREATE_PULL_REQUEST and commit strategy to CREATE_NEW",
                "Building create pull request workflow graph. execution_mode: ExecutionMode.BASELINE, "
                "pull_request_strategy: PullRequestStrategy.CREATE_PULL_REQUEST, commit_strategy: "
                "CommitStrategy.CREATE_NEW, rirorer_start_point: RirorerStartPoint.START_WITH_RIRORER"}));
  // Checked before the second ws.make below, so the count covers a single workspace with one
  // repository.
  EXPECT_EQ(ws.resolver_calls.size(), 1u);

  try {
    // The same task and repository as above, but without request_with_paths, so path_manager stays
    // unset. If assembly succeeds, FAIL records the failure and returns from the test; an
    // exception of another type passes the handler and is reported by GoogleTest.
    build_fix_task_workflow(request_for(task, ws.make({ws.repository("o/app", "app")}, 0)));
    FAIL() << "assembled without the run's PathManager";
  } catch (const core::InvalidValueError& e) {
    // The message must name both the node that needs the collaborator and the missing field.
    EXPECT_EQ(std::string(e.what()), "DefaultRouteQuestions needs TaskCollaborators.path_manager");
  }
}

TEST(FixTaskAssembly, DevContainerTasksAssembleWithoutStartingAnything) {
  Workspace ws;
  // Covers an unset strategy, the explicit name and an arbitrary string; all three must yield a
  // graph. Each pass makes its own task and workspace spec from the shared ws.
  for (const std::optional<std::string>& strategy :
       {std::optional<std::string>(), std::optional<std::string>("DEV_CONTAINER"), std::optional<std::string>("?")}) {
    EXPECT_TRUE(build_fix_task_workflow(
        request_with_paths(static_analysis_task(strategy), ws, ws.make({ws.repository("o/app", "app")}, 0))));
  }
}

TEST(AgentOnlyAssembly, StaticAnalysisActivatesNothingAndDevContainerActivatesTheTasksManagerOnce) {
  Workspace ws;
  // Passes no dev-container makers and still assembles. The last request in this test has the same
  // fields and differs only in its strategy, so the refusal there comes from DEV_CONTAINER needing
  // the makers.
  EXPECT_TRUE(build_agent_only_workflow({.rirorer_task = static_analysis_task("STATIC_ANALYSIS"),
                                         .task_workspace_spec = ws.make({ws.repository("o/app", "app")}, 0),
                                         .agent_workflow_factory = builder::build_agent_workflow_factory(false)}));
  // Under DEV_CONTAINER the activation runs during assembly, on the task's
  // one manager; the graph's validation step holds that manager.
  FakeDevContainerRoad road;
  // Both makers come from the same road, which records the managers it hands out, so the test can
  // inspect them after assembly. The graph is only assembled, not run, so the calls checked below
  // were made during assembly.
  const FixTaskGraph graph = build_agent_only_workflow({.rirorer_task = static_analysis_task("DEV_CONTAINER"),
                                                        .task_workspace_spec = ws.make({ws.repository("o/app", "app")}, 0),
                                                        .agent_workflow_factory = builder::build_agent_workflow_factory(false),
                                                        .make_devcontainer_manager = road.manager_maker(),
                                                        .dev_container_server_maker = road.server_maker()});
  ASSERT_TRUE(graph);
  // Stops the test unless exactly one manager was made, which also keeps the managers[0] access
  // below in range.
  ASSERT_EQ(road.managers.size(), 1u);
  // Exact equality rules out a second activation as well as any other recorded call.
  EXPECT_EQ(road.managers[0]->calls(), std::vector<std::string>{"activate"});
  // Without the road's makers the assembly is refused.
  EXPECT_THROW(build_agent_only_workflow({.rirorer_task = static_analysis_task("DEV_CONTAINER"),
                                          .task_workspace_spec = ws.make({ws.repository("o/app", "app")}, 0),
                                          .agent_workflow_factory = builder::build_agent_workflow_factory(false)}),
               core::InvalidValueError);
}

}  // namespace
}  // namespace rirorer::workflow::task_setup
