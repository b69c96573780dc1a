#pragma once
// The context of one run of a task's workflow, and the factory that makes
// one for a task's first run and one for each follow-up.
//
//   ExecutionContextFactory factory(path_manager, config, rirorer_token, suite_token,
//                                   create_quorvelta_api_service, create_quorvelta_cli_service,
//                                   resolver, agent_workflow_factory);
//   TaskExecutionContext first = factory.create(task);
//   TaskExecutionContext next = factory.create_next(follow_up_task, first, final_state);
//
// The services are built once, for the first run of a task; every follow-up
// reuses them (the same objects) with a workspace spec resolved anew from the
// follow-up's task record. The factory catches nothing: an error of a
// builder, of the temporary folder or of the resolver reaches the caller and
// no context is made.
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "data/rirorer_task.hpp"
#include "workflow/fix_task_workflow_request.hpp"

namespace rirorer::workflow::customer_project_manager {
class TaskWorkspaceSpecResolver;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::runner {

struct TaskExecutionContext {
  // The task record as last fetched. The task loop sets its status to
  // "IN_PROGRESS" in place; the context shares the record with the loop.
  std::shared_ptr<data::RirorerTask> rirorer_task;
  std::shared_ptr<const PathManager> path_manager;
  ApiServicePtr quorvelta_api_service;
  CliServicePtr quorvelta_cli_service;
  AgentWorkFlowStrategy agent_strategy = AgentWorkFlowStrategy::USING_CLAUDE_CODE;
  WorkflowConfigPtr config;
  TaskWorkspaceSpecPtr task_workspace_spec;  // may be null
  // The final state of the previous run of the same task; none for the first run.
  std::optional<TaskFinalState> last_task_state;
  AgentWorkflowFactoryPtr agent_workflow_factory;  // may be null
};

// Builds the platform API client: (rirorer token, suite token, suite id).
using ApiServiceBuilder = std::function<ApiServicePtr(const std::string& rirorer_auth_token,
                                                      const std::string& suite_auth_token, const std::string& suite_id)>;
// Builds the test-runner client: (folder for its files, suite token, suite id).
using CliServiceBuilder = std::function<CliServicePtr(const std::string& temp_path, const std::string& suite_auth_token,
                                                      const std::string& suite_id)>;

class ExecutionContextFactory {
 public:
  // Stores its arguments as they are; checks and builds nothing.
  ExecutionContextFactory(std::shared_ptr<const PathManager> path_manager, WorkflowConfigPtr config,
                          std::string rirorer_auth_token, std::string suite_auth_token,
                          ApiServiceBuilder quorvelta_api_service_builder,
                          CliServiceBuilder quorvelta_cli_service_builder,
                          std::shared_ptr<customer_project_manager::TaskWorkspaceSpecResolver>
                              task_workspace_spec_resolver,
                          AgentWorkflowFactoryPtr agent_workflow_factory);

  // The context of a task's first run, in this order: strategy
  // USING_CLAUDE_CODE; a new API service for the task's suite; a new
  // temporary folder under the work directory; a new test-runner client
  // working in it; the workspace spec resolved for the task. No last state.
  TaskExecutionContext create(std::shared_ptr<data::RirorerTask> rirorer_task) const;

  // The context of a follow-up of the task `context` ran: the path manager,
  // services, strategy, configuration and agent factory of `context` (the
  // same objects), a workspace spec resolved for `next_task`, and
  // `final_state` as last state. Builds no service and makes no folder.
  TaskExecutionContext create_next(std::shared_ptr<data::RirorerTask> next_task, const TaskExecutionContext& context,
                                   std::optional<TaskFinalState> final_state) const;

  // A new API service for the task's suite, as in create(); not kept.
  ApiServicePtr build_quorvelta_api_service_for_task(const data::RirorerTask& rirorer_task) const;

  std::shared_ptr<const PathManager> path_manager;
  WorkflowConfigPtr config;
  std::string rirorer_auth_token;  // a secret
  std::string suite_auth_token;    // a secret
  ApiServiceBuilder quorvelta_api_service_builder;
  CliServiceBuilder quorvelta_cli_service_builder;
  std::shared_ptr<customer_project_manager::TaskWorkspaceSpecResolver> task_workspace_spec_resolver;
  AgentWorkflowFactoryPtr agent_workflow_factory;
};

// Printed forms for debug lines; secrets masked.
std::string repr(const TaskExecutionContext& context);
std::string final_state_text(const std::optional<TaskFinalState>& final_state);

}  // namespace rirorer::workflow::runner
