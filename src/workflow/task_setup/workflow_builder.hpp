#pragma once
// Each run of a task gets its graph assembled anew: the fix-task graph for
// the task loop's runs, the reduced agent-only graph for the testing
// command's agent-only run.
//
//   FixTaskGraph graph = build_fix_task_workflow(request);   // what the executor calls
//
// The assembly settles four things from the task (the plan below), builds
// the customer projects of the task's workspace, the rirorer graph for the
// execution mode and task type, the pull-request and start-up-fix graphs and
// hands them to the top-level graph builder. The graphs take their nodes
// from the node factories the caller makes over the run's collaborators:
// the production ones on the command line, scripted ones in tests.
//
// Per run the assembly first builds the code-validation set-up of the
// task's strategy (build_code_validation_setup.hpp), the one place the strategy
// is acted on: the before-start hook and the dev-container manager go to
// the customer projects, the tools to the coding agent's tools provider,
// the test-authoring guidance to the node factories, and the workflow steps
// serve the graphs: their pre-build validation node (over the coding agent
// and the projects) goes to the rirorer and start-up-fix graphs, and the
// steps themselves to the top-level graph builder, whose setup subgraph
// takes its post-branch step from them. It resolves the review chat model
// (model::resolve_ai_model) for the top-level graph builder and asks the
// request's agent factory for the run's one coding agent, which the node
// factories receive with the task's other collaborators.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/rirorer_task.hpp"
#include "data/settings.hpp"
#include "support/core/enum_text.hpp"
#include "workflow/agent_workflow_strategy.hpp"
#include "workflow/builder/create_pull_request/create_pull_request_workflow_builder.hpp"
#include "workflow/builder/fix_task_workflow_builder.hpp"
#include "workflow/builder/node_factories.hpp"
#include "workflow/code_validation_strategy.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/customer_project_manager/task_workspace_spec.hpp"
#include "workflow/fix_task_workflow_request.hpp"
#include "workflow/node_action/task_collaborators.hpp"
#include "workflow/rirorer_agent.hpp"
#include "workflow/startup_app_strategy.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"

namespace rirorer::workflow::task_setup {

// How the pull-request graph ends: new pull requests, or a push to the
// branch of the existing ones with an update and the review replies.
using builder::PullRequestStrategy;

// The rirorer graph the assembly picks.
enum class RirorerGraphKind {
  BASELINE,
  ITERATION,
  DOCUMENTATION,
};

}  // namespace rirorer::workflow::task_setup

template <>
struct rirorer::core::EnumTable<rirorer::workflow::task_setup::RirorerGraphKind> {
  using E = rirorer::workflow::task_setup::RirorerGraphKind;
  static constexpr std::string_view type_name = "RirorerGraphKind";
  static constexpr EnumEntry<E> entries[] = {
      {E::BASELINE, "BASELINE", "baseline"},
      {E::ITERATION, "ITERATION", "iteration"},
      {E::DOCUMENTATION, "DOCUMENTATION", "documentation"},
  };
};

namespace rirorer::workflow::task_setup {

RIRORER_ENUM_OSTREAM(RirorerGraphKind);

using customer_project_manager::CustomerRepositorySpecPtr;
using customer_project_manager::TaskWorkspaceSpec;

// ---- the plan of one assembly ----------------------------------------------------------------

// Rows tried in order:
//   mode       further condition                     rirorer graph  start point         commit strategy             pull-request strategy
//   ITERATION  is_iteration_update_testcase_only     ITERATION      START_WITH_TESTS    settings' (AMEND without)   PUSH_BRANCH_ONLY
//   ITERATION  -                                     ITERATION      START_WITH_RIRORER  settings' (AMEND without)   PUSH_BRANCH_ONLY
//   BASELINE   type DOCUMENTATION                    DOCUMENTATION  START_WITH_RIRORER  CREATE_NEW                  CREATE_PULL_REQUEST
//   BASELINE   -                                     BASELINE       START_WITH_RIRORER  CREATE_NEW                  CREATE_PULL_REQUEST
struct FixTaskWorkflowPlan {
  state::ExecutionMode execution_mode = state::ExecutionMode::BASELINE;
  builder::RirorerStartPoint rirorer_start_point = builder::RirorerStartPoint::START_WITH_RIRORER;
  data::CommitStrategy commit_strategy = data::CommitStrategy::CREATE_NEW;
  PullRequestStrategy pull_request_strategy = PullRequestStrategy::CREATE_PULL_REQUEST;
  RirorerGraphKind rirorer_graph = RirorerGraphKind::BASELINE;

  bool operator==(const FixTaskWorkflowPlan&) const = default;
};

// Decides the plan and logs (DEBUG_UI) the execution mode and the strategies.
FixTaskWorkflowPlan plan_fix_task_workflow(const data::RirorerTask& rirorer_task);

// The assembly's DEBUG_UI line once the rirorer graph is built: the plan's
// execution mode, pull-request and commit strategies and rirorer start point.
void log_pull_request_graph_plan(const FixTaskWorkflowPlan& plan);

// ---- customer projects ----------------------------------------------------------------------

// Every repository of the workspace in order, each with its provider, its
// repository manager (the workspace's resolver), its runner factory (its
// application log folder created), its commit phase (its container state
// asked of `devcontainer_manager` at every commit, none without one) and its
// CustomerProject. The runner project is the first whose name is the
// workspace's runner repository's (is_runner flags play no part); none is a
// core::InvalidValueError. Errors of the resolver pass. The runners probe
// the applications over `http_client`.
std::shared_ptr<customer_project_manager::CustomerProjectsManager> build_customer_projects_manager(
    const TaskWorkspaceSpec& task_workspace_spec, StartupAppStrategy startup_strategy,
    std::function<void()> before_start_runner,
    const std::shared_ptr<services::devcontainer::DevContainerManager>& devcontainer_manager,
    std::shared_ptr<const data::RirorerTask> rirorer_task, const std::shared_ptr<http::HttpClient>& http_client);

// ---- the assemblies -------------------------------------------------------------------------

// What one run's nodes work with, built once per assembly and shared by all
// graphs of the run (the node layer's record, which the default factories read).
using node_action::TaskCollaborators;

// The node factories of one run, made over the run's collaborators.
using NodeFactoriesFor = std::function<builder::NodeFactories(const TaskCollaborators& collaborators)>;

// The fix-task graph of one run, assembled as the header comment says, with
// nodes from `node_factories`. A request without an agent factory, without a
// collaborator a node needs, or under DEV_CONTAINER without the dev-container
// makers, is a core::InvalidValueError; errors of any step pass unchanged.
FixTaskGraph build_fix_task_workflow(const FixTaskWorkflowRequest& request,
                                              const NodeFactoriesFor& node_factories);

// The arguments of build_agent_only_workflow, by name.
struct AgentOnlyWorkflowRequest {
  std::shared_ptr<const data::RirorerTask> rirorer_task;
  std::shared_ptr<const PathManager> path_manager;
  std::shared_ptr<const TaskWorkspaceSpec> task_workspace_spec;
  AgentWorkflowFactoryPtr agent_workflow_factory;
  StartupAppStrategy startup_strategy = StartupAppStrategy::USING_DOCKER_COMPOSE;
  // None: USING_CLAUDE_CODE.
  std::optional<AgentWorkFlowStrategy> agent_strategy;
  std::string code_generation_model = DEFAULT_MODEL_TYPE;
  // The run's one HTTP client (the application probes, the nodes' downloads). Required.
  std::shared_ptr<http::HttpClient> http_client;
  // As FixTaskWorkflowRequest's: required under DEV_CONTAINER.
  DevContainerManagerMaker make_devcontainer_manager;
  DevContainerServerMakerPtr dev_container_server_maker;
};

// The baseline rirorer graph alone, its nodes unwrapped (nothing reaches the
// platform, no chat model): the code-validation set-up, the customer
// projects and the coding agent; the strategy's post-branch step (the
// dev-container activation) runs once here, and the pre-build validation
// step goes to the graph, when there are such steps.
FixTaskGraph build_agent_only_workflow(const AgentOnlyWorkflowRequest& request,
                                                const NodeFactoriesFor& node_factories);

// The middleware of the agent-only graph: returns the node unchanged (a node
// object is run through invoke(state)).
builder::FixTaskMiddlewareFunc identity_middleware();

}  // namespace rirorer::workflow::task_setup
