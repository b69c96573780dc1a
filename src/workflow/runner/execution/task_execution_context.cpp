/*
 * Assembles what one run of a task's workflow works with, and renders that bundle as text for
 * debug lines. A first run gets services made by the injected builders from the stored tokens and
 * the task's suite id. A follow-up takes them from the context it is given, so the factory holds
 * no per-task state and its methods can be const. Both paths resolve the workspace spec through
 * one helper, because it depends on the task record at hand.
 */
#include "workflow/runner/execution/task_execution_context.hpp"

#include <utility>

#include "services/quorvelta/api/quorvelta_api_service.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/customer_project_manager/task_workspace_spec.hpp"
#include "workflow/customer_project_manager/task_workspace_spec_resolver.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/runner/workflow_runner.hpp"

namespace rirorer::workflow::runner {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.runner.execution.task_execution_context">
    task_execution_context_logger{};

// A task without a suite id gives an empty string, which the service builders receive like any
// other id; a task with "s1" gives "s1".
std::string suite_id_of(const data::RirorerTask& task) { return task.testSuiteId.value_or(""); }

// Wraps the resolver's result in a shared const object, so that contexts can share the spec but
// not change it through this pointer. Callers dereference the stored resolver to get here, so it
// must not be null.
TaskWorkspaceSpecPtr resolve_spec(customer_project_manager::TaskWorkspaceSpecResolver& resolver,
                                  const data::RirorerTask& task) {
  return std::make_shared<const customer_project_manager::TaskWorkspaceSpec>(resolver.resolve(task));
}

}  // namespace

// The parameters bear the members' names: inside the parentheses each name means the parameter, so
// the moves empty the arguments and not the members. In a constructor body the plain names would
// still mean the moved-from parameters.
ExecutionContextFactory::ExecutionContextFactory(
    std::shared_ptr<const PathManager> path_manager, WorkflowConfigPtr config, std::string rirorer_auth_token,
    std::string suite_auth_token, ApiServiceBuilder quorvelta_api_service_builder,
    CliServiceBuilder quorvelta_cli_service_builder,
    std::shared_ptr<customer_project_manager::TaskWorkspaceSpecResolver> task_workspace_spec_resolver,
    AgentWorkflowFactoryPtr agent_workflow_factory)
    : path_manager(std::move(path_manager)),
      config(std::move(config)),
      rirorer_auth_token(std::move(rirorer_auth_token)),
      suite_auth_token(std::move(suite_auth_token)),
      quorvelta_api_service_builder(std::move(quorvelta_api_service_builder)),
      quorvelta_cli_service_builder(std::move(quorvelta_cli_service_builder)),
      task_workspace_spec_resolver(std::move(task_workspace_spec_resolver)),
      agent_workflow_factory(std::move(agent_workflow_factory)) {}

// The task must not be null, as it is dereferenced before anything is built.
TaskExecutionContext ExecutionContextFactory::create(std::shared_ptr<data::RirorerTask> rirorer_task) const {
  const AgentWorkFlowStrategy agent_strategy = AgentWorkFlowStrategy::USING_CLAUDE_CODE;
  const std::string suite_id = suite_id_of(*rirorer_task);
  ApiServicePtr api_service = quorvelta_api_service_builder(rirorer_auth_token, suite_auth_token, suite_id);
  // Comes before the test-runner client, which is handed this path.
  const std::string temp_path = path_manager->create_temp();
  CliServicePtr cli_service = quorvelta_cli_service_builder(temp_path, suite_auth_token, suite_id);
  // Has to run before the return statement, which moves the task pointer away and leaves it null.
  TaskWorkspaceSpecPtr workspace = resolve_spec(*task_workspace_spec_resolver, *rirorer_task);
  return TaskExecutionContext{
      .rirorer_task = std::move(rirorer_task),
      .path_manager = path_manager,
      .quorvelta_api_service = std::move(api_service),
      .quorvelta_cli_service = std::move(cli_service),
      .agent_strategy = agent_strategy,
      .config = config,
      .task_workspace_spec = std::move(workspace),
      .last_task_state = std::nullopt,
      .agent_workflow_factory = agent_workflow_factory,
  };
}

// Takes the shared parts from `context` and not from the factory's own members, so the follow-up
// keeps the clients its predecessor used; only the resolver is the factory's own. `context` is
// read, not moved from, and stays usable.
TaskExecutionContext ExecutionContextFactory::create_next(std::shared_ptr<data::RirorerTask> next_task,
                                                          const TaskExecutionContext& context,
                                                          std::optional<TaskFinalState> final_state) const {
  // This line and the next read the task through the pointer, so both stand before the move below.
  task_execution_context_logger().debug_ui("Creating next TaskExecutionContext for task {}", data::repr(*next_task));
  TaskWorkspaceSpecPtr workspace = resolve_spec(*task_workspace_spec_resolver, *next_task);
  return TaskExecutionContext{
      .rirorer_task = std::move(next_task),
      .path_manager = context.path_manager,
      .quorvelta_api_service = context.quorvelta_api_service,
      .quorvelta_cli_service = context.quorvelta_cli_service,
      .agent_strategy = context.agent_strategy,
      .config = context.config,
      .task_workspace_spec = std::move(workspace),
      .last_task_state = std::move(final_state),
      .agent_workflow_factory = context.agent_workflow_factory,
  };
}

ApiServicePtr ExecutionContextFactory::build_quorvelta_api_service_for_task(
    const data::RirorerTask& rirorer_task) const {
  return quorvelta_api_service_builder(rirorer_auth_token, suite_auth_token, suite_id_of(rirorer_task));
}

// Null pointers print as "None", so a partly filled context can be logged too. The services, which
// were built with the tokens, appear as fixed placeholders and none of their content is read; a
// context without a spec shows "task_workspace_spec=None".
std::string repr(const TaskExecutionContext& context) {
  std::string out = "TaskExecutionContext(rirorer_task=";
  out += context.rirorer_task ? data::repr(*context.rirorer_task) : "None";
  out += ", path_manager=";
  out += context.path_manager ? "PathManager(workdir=" + context.path_manager->workdir +
                                    ", state_dir=" + context.path_manager->state_dir + ")"
                              : "None";
  out += ", quorvelta_api_service=";
  out += context.quorvelta_api_service ? "<QuorveltaApiService>" : "None";
  out += ", quorvelta_cli_service=";
  out += context.quorvelta_cli_service ? "<QuorveltaCliService>" : "None";
  out += ", agent_strategy=" + message_text(context.agent_strategy);
  out += ", config=";
  out += context.config ? workflow::repr(*context.config) : "None";
  out += ", task_workspace_spec=";
  out += context.task_workspace_spec ? "TaskWorkspaceSpec(workdir=" + context.task_workspace_spec->workdir() + ")"
                                     : "None";
  out += ", last_task_state=" + final_state_text(context.last_task_state);
  out += ", agent_workflow_factory=";
  out += context.agent_workflow_factory ? "<AgentWorkflowFactory>" : "None";
  out += ")";
  return out;
}

std::string final_state_text(const std::optional<TaskFinalState>& final_state) {
  // The explicit template argument selects the template. A plain final_state_text(final_state)
  // would prefer this non-template overload and call itself without end.
  return runner::final_state_text<FixTaskState>(final_state);
}

}  // namespace rirorer::workflow::runner
