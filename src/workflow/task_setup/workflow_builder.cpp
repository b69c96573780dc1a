/*
 * Assembles a run from its request: validation setup, customer projects, collaborators, agent,
 * nodes and finally the graph. build_fix_task_workflow lets plan_fix_task_workflow choose modes
 * and graph from the task record; build_agent_only_workflow shares the first steps, then returns a
 * baseline graph without phase updates or a pull request graph. Each step feeds the next, so the
 * order is fixed: the projects need the setup, the agent needs the projects, and the nodes need
 * collaborators that already hold the agent. The setup also ties things together, since its hook,
 * container manager, tools and validation steps go to different consumers of the same run.
 */
#include "workflow/task_setup/workflow_builder.hpp"

#include <utility>
#include <variant>

#include "helper/app_runner/app_runner_manager_factory.hpp"
#include "services/git/provider/container_switchable_git_service_provider.hpp"
#include "support/core/enum_str.hpp"
#include "support/core/errors.hpp"
#include "services/claudecode/agent_tools_provider.hpp"
#include "services/devcontainer/devcontainer_manager.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/builder/agent/agent_workflow_resolver.hpp"
#include "workflow/builder/rirorer/rirorer_workflow_builder.hpp"
#include "workflow/builder/rirorer/rirorer_workflows.hpp"
#include "workflow/code_validation_strategy.hpp"
#include "workflow/exit_request_sleeper.hpp"
#include "workflow/process_registry.hpp"
#include "workflow/customer_project_manager/commit_phase.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/middleware/phase_update_middleware.hpp"
#include "workflow/model/ai_model.hpp"
#include "workflow/repo_manager.hpp"
#include "workflow/validation/code_validation_workflow_steps.hpp"
#include "workflow/validation/build_code_validation_setup.hpp"

namespace rirorer::workflow::task_setup {
namespace {

using builder::RirorerStartPoint;
using state::ExecutionMode;

constexpr logging::FileLogger<"rirorer.workflow.task_setup.workflow_builder"> workflow_builder_logger{};

builder::NodeFactories node_factories_of(const NodeFactoriesFor& node_factories,
                                         const TaskCollaborators& collaborators) {
  // An empty std::function would throw a bare bad_function_call when called; testing it first
  // gives an error that says what is missing. The factories it returns are then checked before any
  // graph builder uses them.
  if (!node_factories) throw core::InvalidValueError("The graph assembly needs the node factories");
  builder::NodeFactories nodes = node_factories(collaborators);
  builder::check_node_factories(nodes, "The graph assembly");
  return nodes;
}

// The run's one coding agent, with the tools of the task's code-validation
// road.
RirorerAgentPtr build_rirorer_agent(const AgentWorkflowFactoryPtr& agent_workflow_factory,
                                    AgentWorkFlowStrategy agent_strategy, const TaskCollaborators& collaborators,
                                    const CodeValidationSetup& setup, const std::string& code_generation_model) {
  if (!agent_workflow_factory) throw core::InvalidValueError("The graph assembly needs the agent workflow factory");
  // The tools come from the same setup as the validation nodes, so the agent's tools and the
  // graph's validation steps follow one strategy.
  auto agent_tools_provider = std::make_shared<services::claudecode::AgentToolsProvider>(setup.tools);
  return agent_workflow_factory->create(agent_strategy,
                                        {.customer_projects_manager = collaborators.customer_projects_manager,
                                         .agent_tools_provider = std::move(agent_tools_provider),
                                         .quorvelta_api_service = collaborators.quorvelta_api_service,
                                         .model_type = code_generation_model});
}

// The rirorer graph the plan picks.
FixTaskGraph rirorer_workflow_graph(const FixTaskWorkflowPlan& plan, const data::RirorerTask& task,
                                    const builder::NodeFactories& nodes,
                                    const builder::FixTaskMiddlewareFunc& phase_update_middleware_func,
                                    const FixTaskNodeObject& prebuild_validation_node) {
  // There is no default label: the baseline case leaves the switch, and the return after it serves
  // that case as well as any value not listed. A new graph kind therefore builds the baseline
  // graph until it gets its own case.
  switch (plan.rirorer_graph) {
    case RirorerGraphKind::ITERATION:
      return builder::build_rirorer_workflow_graph_iteration_mode(task.userInputs, task.type, nodes,
                                                                  phase_update_middleware_func, prebuild_validation_node);
    case RirorerGraphKind::DOCUMENTATION:
      // This graph takes no pre-build validation node, so the node passed in goes unused for
      // documentation tasks.
      return builder::build_rirorer_workflow_graph_documentation_generation(nodes, phase_update_middleware_func);
    case RirorerGraphKind::BASELINE:
      break;
  }
  return builder::build_rirorer_workflow_graph_baseline_mode(nodes, phase_update_middleware_func,
                                                             prebuild_validation_node);
}

// The task's code-validation road; without a workspace there is nothing to
// validate, and no manager to make.
CodeValidationSetup code_validation_setup_of(CodeValidationStrategy strategy, const TaskWorkspaceSpecPtr& task_workspace_spec,
                                             const DevContainerManagerMaker& make_devcontainer_manager,
                                             const DevContainerServerMakerPtr& dev_container_server_maker) {
  // The strategy is ignored on this path: whatever was resolved for the task, a request without a
  // workspace gets the static analysis setup.
  if (!task_workspace_spec) return static_analysis_setup();
  return build_code_validation_setup(strategy, *task_workspace_spec, make_devcontainer_manager,
                                     dev_container_server_maker);
}

// The customer projects of the task's workspace, when it has one.
std::shared_ptr<customer_project_manager::CustomerProjectsManager> build_customer_projects(
    const TaskWorkspaceSpecPtr& task_workspace_spec, StartupAppStrategy startup_strategy,
    const CodeValidationSetup& setup, std::shared_ptr<const data::RirorerTask> rirorer_task,
    const std::shared_ptr<http::HttpClient>& http_client) {
  // The null goes on into the collaborators, and from there to the agent and the node factories.
  // Code that needs the manager has to insist on it, as DefaultRouteQuestions does with require.
  if (!task_workspace_spec) return nullptr;
  // The start hook and the container manager come from one setup and belong together, so they
  // should not be mixed with those of another.
  return build_customer_projects_manager(*task_workspace_spec, startup_strategy, setup.before_start_runner,
                                         setup.devcontainer_manager, std::move(rirorer_task), http_client);
}

}  // namespace

// ---- the plan ---------------------------------------------------------------------------------

FixTaskWorkflowPlan plan_fix_task_workflow(const data::RirorerTask& rirorer_task) {
  auto& log = workflow_builder_logger();
  FixTaskWorkflowPlan plan;
  plan.execution_mode = rirorer_task.is_iteration_mode() ? ExecutionMode::ITERATION : ExecutionMode::BASELINE;
  log.debug_ui("Building fix task workflow for execution mode: {}", core::enum_str(plan.execution_mode));

  plan.rirorer_start_point = RirorerStartPoint::START_WITH_RIRORER;
  // The flag is read only in the baseline branch below. A documentation task in iteration mode
  // gets the iteration graph.
  const bool is_documentation_mode = rirorer_task.type == data::RirorerTaskType::DOCUMENTATION;
  if (plan.execution_mode == ExecutionMode::ITERATION) {
    // Without settings an iteration amends; with settings their own choice counts. A baseline run
    // does not consult the settings and creates a new commit.
    plan.commit_strategy =
        rirorer_task.settings ? rirorer_task.settings->commit_produce_strategy() : data::CommitStrategy::AMEND;
    log.debug_ui("In iteration mode with commit strategy {}", core::enum_str(plan.commit_strategy));
    plan.pull_request_strategy = PullRequestStrategy::PUSH_BRANCH_ONLY;
    // Starting with the tests is possible in iteration mode only; a baseline run keeps the start
    // point set above. For example, an iteration that only updates test cases, on a task without
    // settings, yields AMEND, PUSH_BRANCH_ONLY, START_WITH_TESTS and the ITERATION graph.
    if (data::is_iteration_update_testcase_only(rirorer_task.userInputs, rirorer_task.type))
      plan.rirorer_start_point = RirorerStartPoint::START_WITH_TESTS;
    plan.rirorer_graph = RirorerGraphKind::ITERATION;
  } else {
    plan.commit_strategy = data::CommitStrategy::CREATE_NEW;
    log.debug_ui("In baseline, setting pull request strategy to CREATE_PULL_REQUEST and commit strategy to CREATE_NEW");
    plan.pull_request_strategy = PullRequestStrategy::CREATE_PULL_REQUEST;
    plan.rirorer_graph = is_documentation_mode ? RirorerGraphKind::DOCUMENTATION : RirorerGraphKind::BASELINE;
  }
  return plan;
}

void log_pull_request_graph_plan(const FixTaskWorkflowPlan& plan) {
  workflow_builder_logger().debug_ui(
      "Building create pull request workflow graph. execution_mode: {}, pull_request_strategy: {}, commit_strategy: "
      "{}, rirorer_start_point: {}",
      core::enum_str(plan.execution_mode), core::enum_str(plan.pull_request_strategy),
      core::enum_str(plan.commit_strategy), core::enum_str(plan.rirorer_start_point));
}

// ---- customer projects ----------------------------------------------------------------------

namespace {

using customer_project_manager::CustomerProject;
using customer_project_manager::CustomerProjectPtr;

// The commit phase's look at the repository's dev container, asked anew at
// every commit (a container may come up or go down during the run) under
// the repository's full name, the one the commit phase is built with.
customer_project_manager::ContainerStateResolver container_state_of(
    std::shared_ptr<services::devcontainer::DevContainerManager> devcontainer_manager, std::string repo_name) {
  // This gives an empty function, not one that answers with no container. Calling an empty
  // std::function throws, so the holder has to test it first.
  if (!devcontainer_manager) return nullptr;
  // The closure outlives this call, so it owns a share of the manager and its own copy of the
  // name.
  return [devcontainer_manager = std::move(devcontainer_manager),
          repo_name = std::move(repo_name)]() -> std::optional<customer_project_manager::ContainerTarget> {
    const auto state = devcontainer_manager->get_state(repo_name);
    // No state for the repository means that no container is known at this moment; a later call
    // may answer differently.
    if (!state) return std::nullopt;
    return customer_project_manager::ContainerTarget{.container_name = state->fields().container_name,
                                                     .workspace_folder = state->workspace_folder};
  };
}

CustomerProjectPtr build_customer_project(const CustomerRepositorySpecPtr& repository, const std::string& workdir,
                                          const customer_project_manager::RepoManagerResolver& repo_manager_resolver,
                                          StartupAppStrategy startup_strategy,
                                          const std::shared_ptr<services::devcontainer::DevContainerManager>& devcontainer_manager,
                                          const std::shared_ptr<http::HttpClient>& http_client) {
  auto& log = workflow_builder_logger();
  const std::string repo_name = repository->repo_name();
  const data::RepositoryIntegration& integration = repository->repo_integration();
  log.debug_ui("Setting up Git Service Provider for repo {} at {}", repo_name, repository->local_dir());
  // The provider reads the integration through the repository's spec, which
  // it keeps alive for as long as it lives.
  // The worker's record of what it fetched and pushed lives in the work
  // directory, beside the clones and outside each of them.
  auto provider = std::make_shared<services::git::provider::ContainerSwitchableGitServiceProvider>(
      std::shared_ptr<const data::RepositoryIntegration>(repository, &integration),
      std::make_shared<services::git::BranchRecord>(services::git::BranchRecord::file_in(workdir)));
  // The same provider object goes to the repository manager, the commit phase and the project, so
  // whatever it holds is common to all three. Creating one for each would split that state.
  std::shared_ptr<RepoManager> repo_manager = repo_manager_resolver(repository->local_dir(), integration, provider);
  log.debug_ui("Setting up App Runner Manager Factory for repo {} at {}. Application log path: {}", repo_name,
               repository->local_dir(), repository->application_log_path());
  // Only the runner project ever asks its factory to build. A start's
  // waits are on the task's road and end at a stop; the compose stop's
  // pause runs in the signal's clean-up too, where only a plain one returns.
  static ExitRequestSleeper start_waits(process_registry());
  auto app_runner_factory = std::make_shared<helper::app_runner::DefaultAppRunnerManagerFactory>(
      repository->local_dir(), repository->application_log_path(), integration.startup_file, integration.entry_point,
      integration.process_ports, startup_strategy, repository->env_file_path(),
      helper::app_runner::AppRunnerCollaborators{.start_sleeper = &start_waits,
                                                 .cleanup_sleeper = &core::real_sleeper(),
                                                 .http_client = http_client});
  // The commit phase takes a copy of the manager pointer, so it must be built before the project
  // below, which moves the pointer away. An integration without a commit strategy commits on the
  // host.
  auto commit_phase = std::make_shared<customer_project_manager::CommitPhase>(
      repo_name, provider,
      integration.commit_strategy.value_or(data::GitCommitStrategy::ALWAYS_COMMIT_ON_HOST_MACHINE), repo_manager,
      container_state_of(devcontainer_manager, repo_name));
  // The runner and selected flags travel with the project, and a repository without a formatted
  // name gets an empty one.
  return std::make_shared<CustomerProject>(repository->local_dir(), provider, std::move(repo_manager),
                                           std::move(app_runner_factory), std::move(commit_phase),
                                           repository->formatted_repo_name().value_or(""), repository->is_runner(),
                                           repository->is_selected(), repository->folder_owner(), nullptr,
                                           nullptr, workdir);
}

}  // namespace

std::shared_ptr<customer_project_manager::CustomerProjectsManager> build_customer_projects_manager(
    const TaskWorkspaceSpec& task_workspace_spec, StartupAppStrategy startup_strategy,
    std::function<void()> before_start_runner,
    const std::shared_ptr<services::devcontainer::DevContainerManager>& devcontainer_manager,
    std::shared_ptr<const data::RirorerTask> rirorer_task, const std::shared_ptr<http::HttpClient>& http_client) {
  std::vector<CustomerProjectPtr> projects;
  // Each repository of the workspace gets a project, whether it is selected or not, and all of
  // them share the start-up strategy, the container manager and the HTTP client.
  for (const CustomerRepositorySpecPtr& repository : task_workspace_spec.repositories())
    projects.push_back(build_customer_project(repository, task_workspace_spec.workdir(),
                                              task_workspace_spec.repo_manager_resolver(),
                                              startup_strategy, devcontainer_manager, http_client));
  // The spec names its runner as a repository, while the manager needs the project built for it,
  // so the two are matched by repository name.
  const std::string runner_name = task_workspace_spec.runner_repository().repo_name();
  CustomerProjectPtr runner_project;
  for (const CustomerProjectPtr& project : projects)
    if (project->repo_name() == runner_name) {
      // This is another pointer to the project already in the list, not a second project, so
      // changes made through either are seen through both. If names repeat, the first match wins.
      runner_project = project;
      break;
    }
  // Failing here stops the assembly before a manager can exist with a null runner.
  if (!runner_project) throw core::InvalidValueError("Runner app '" + runner_name + "' not found among repositories.");
  return std::make_shared<customer_project_manager::CustomerProjectsManager>(
      task_workspace_spec.workdir(), std::move(projects), std::move(runner_project), std::move(before_start_runner),
      std::move(rirorer_task));
}

// ---- the assemblies -------------------------------------------------------------------------

builder::FixTaskMiddlewareFunc identity_middleware() {
  // Stands in where a graph builder asks for a middleware but no phase update is wanted. The name
  // is ignored, and both kinds of node come out as a plain function of the state.
  return [](const std::string&, middleware::NodeOrAction<FixTaskState> node) -> FixTaskNodeFn {
    if (auto* object = std::get_if<FixTaskNodeObject>(&node))
      return [object = *object](const FixTaskState& state) { return object->invoke(state); };
    return std::get<FixTaskNodeFn>(std::move(node));
  };
}

FixTaskGraph build_fix_task_workflow(const FixTaskWorkflowRequest& request, const NodeFactoriesFor& node_factories) {
  const data::RirorerTask& task = *request.rirorer_task;
  // One phase middleware serves every graph of the run.
  const builder::FixTaskMiddlewareFunc phase_update_middleware_func =
      middleware::bind_phase_update_middleware(request.quorvelta_api_service).for_state<FixTaskState>();

  const CodeValidationStrategy code_validation_strategy = resolve_code_validation_strategy(task);
  workflow_builder_logger().debug_ui("Code validation strategy: {}", core::to_text(code_validation_strategy));
  // The setup comes before the projects because it supplies the hook that runs before the runner
  // starts and the container manager their commit phases ask.
  const CodeValidationSetup setup =
      code_validation_setup_of(code_validation_strategy, request.task_workspace_spec,
                               request.make_devcontainer_manager, request.dev_container_server_maker);
  // Without a config the strategy is that of a default-constructed WorkflowConfig, so changing
  // that default changes such runs too.
  const StartupAppStrategy startup_strategy =
      request.config ? request.config->startup_strategy : WorkflowConfig().startup_strategy;
  // The agent slot starts as null because building the agent reads the projects manager and the
  // API service from this very struct. It is filled in below.
  TaskCollaborators collaborators{
      .customer_projects_manager = build_customer_projects(request.task_workspace_spec, startup_strategy, setup,
                                                           request.rirorer_task, request.http_client),
      .rirorer_agent = nullptr,
      .path_manager = request.path_manager,
      .quorvelta_api_service = request.quorvelta_api_service,
      .quorvelta_cli_service = request.quorvelta_cli_service,
      .http_client = request.http_client,
      .test_authoring_guidance = setup.test_authoring_guidance,
  };
  // The review chat model is the top-level builder's alone.
  std::shared_ptr<const model::AIModel> ai_model = model::resolve_ai_model(
      request.http_client, request.agent_strategy, request.path_manager.get(), request.code_review_model);
  // This has to happen before the node factories are made: they receive the collaborators next,
  // and a factory that copied the agent pointer any earlier would keep the null.
  collaborators.rirorer_agent = build_rirorer_agent(request.agent_workflow_factory, request.agent_strategy,
                                                    collaborators, setup, request.code_generation_model);
  const builder::NodeFactories nodes = node_factories_of(node_factories, collaborators);

  // The pre-build validation is one node shared by the rirorer graph and
  // the start-up-fix graph.
  const FixTaskNodeObject prebuild_validation_node = setup.workflow_steps->prebuild_validation_node(
      collaborators.rirorer_agent, collaborators.customer_projects_manager);
  // The plan depends on the task alone, so it could be computed sooner, but the graph built from
  // it needs the nodes and the validation node first.
  const FixTaskWorkflowPlan plan = plan_fix_task_workflow(task);
  FixTaskGraph rirorer_graph =
      rirorer_workflow_graph(plan, task, nodes, phase_update_middleware_func, prebuild_validation_node);

  log_pull_request_graph_plan(plan);
  // This graph runs on GitPRState, so the middleware function bound above for FixTaskState does
  // not fit its nodes. It is bound again for that state from the same API service.
  builder::GitPRGraph create_pull_request_graph = builder::build_git_create_pull_request_workflow(
      nodes, middleware::bind_phase_update_middleware(request.quorvelta_api_service).for_state<state::GitPRState>(),
      plan.commit_strategy, plan.pull_request_strategy);

  FixTaskGraph fix_start_app_errors_graph = builder::build_fix_start_app_errors_workflow_graph(
      nodes, phase_update_middleware_func, prebuild_validation_node);
  // The agent given to the top-level builder is the one the collaborators hold, so the nodes and
  // the builder work with a single agent.
  builder::RirorerWorkflows rirorer_workflows{.rirorer_workflow_graph = std::move(rirorer_graph),
                                              .fix_start_app_errors_graph = std::move(fix_start_app_errors_graph),
                                              .rirorer_agent = collaborators.rirorer_agent};
  // Both finished graphs are moved in and must not be used afterwards. The nodes and the
  // middleware are passed without a move.
  builder::FixTaskWorkflowGraphBuilder graph_builder(nodes, std::move(rirorer_workflows),
                                                     std::move(create_pull_request_graph), phase_update_middleware_func,
                                                     request.config, setup.workflow_steps, std::move(ai_model));
  return graph_builder.build_workflow(plan.execution_mode, plan.rirorer_start_point);
}

FixTaskGraph build_agent_only_workflow(const AgentOnlyWorkflowRequest& request, const NodeFactoriesFor& node_factories) {
  const data::RirorerTask& task = *request.rirorer_task;
  const CodeValidationStrategy code_validation_strategy = resolve_code_validation_strategy(task);
  workflow_builder_logger().debug_ui("Agent-only code validation strategy: {}",
                                     core::to_text(code_validation_strategy));
  // The same helper as in the full assembly is used, so a request without a workspace falls back
  // to static analysis here too.
  const CodeValidationSetup setup =
      code_validation_setup_of(code_validation_strategy, request.task_workspace_spec,
                               request.make_devcontainer_manager, request.dev_container_server_maker);
  // The API service is null on purpose in this struct, and the agent, which takes its service from
  // here, gets the null as well. The start-up strategy comes straight from the request, as there
  // is no config to read it from.
  TaskCollaborators collaborators{
      .customer_projects_manager = build_customer_projects(request.task_workspace_spec, request.startup_strategy,
                                                           setup, request.rirorer_task, request.http_client),
      .rirorer_agent = nullptr,
      .path_manager = request.path_manager,
      .quorvelta_api_service = nullptr,
      .http_client = request.http_client,
      .test_authoring_guidance = setup.test_authoring_guidance,
  };
  // As in the full assembly, the agent is filled in before the node factories see the
  // collaborators. A request without a strategy uses Claude Code.
  collaborators.rirorer_agent =
      build_rirorer_agent(request.agent_workflow_factory,
                          request.agent_strategy.value_or(AgentWorkFlowStrategy::USING_CLAUDE_CODE), collaborators,
                          setup, request.code_generation_model);
  const builder::NodeFactories nodes = node_factories_of(node_factories, collaborators);

  // The step the full graph runs after branch set-up (the dev-container
  // activation) runs once, here.
  node_action::CodeValidationWorkflowSteps& workflow_steps = *setup.workflow_steps;
  // A setup may have no such node, in which case nothing runs. Otherwise it is invoked with an
  // empty state and its result is dropped, so it cannot pass anything to the graph through the
  // state. This happens while the graph is being built: an exception from it leaves this function,
  // and no graph is returned.
  if (FixTaskNodeObject activation_node = workflow_steps.post_branch_setup_node())
    activation_node->invoke(FixTaskState{});

  const FixTaskNodeObject prebuild_validation_node = workflow_steps.prebuild_validation_node(
      collaborators.rirorer_agent, collaborators.customer_projects_manager);
  // No plan is made on this path, so the task's type and mode do not affect the choice: iteration
  // and documentation tasks get the baseline graph too.
  return builder::build_rirorer_workflow_graph_baseline_mode(nodes, identity_middleware(), prebuild_validation_node);
}

}  // namespace rirorer::workflow::task_setup
