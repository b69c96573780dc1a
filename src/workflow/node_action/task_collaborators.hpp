#pragma once
// What one run's nodes work with: built once per assembly of a task's graphs
// and handed to every family's default node factory, which gives each node
// the collaborators it needs. A missing one is a wiring error of the
// assembly, raised while the graphs are built and naming it, never a node
// that fails when the run reaches it.
#include <initializer_list>
#include <memory>
#include <string_view>

#include "workflow/fix_task_workflow_request.hpp"

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http
namespace rirorer::workflow {
class RirorerAgent;
}  // namespace rirorer::workflow
namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager
namespace rirorer::workflow::prompts {
struct TestAuthoringGuidance;
}  // namespace rirorer::workflow::prompts

namespace rirorer::workflow::node_action {

// The collaborators a node may require, named as the record's fields.
enum class Collaborator {
  CUSTOMER_PROJECTS_MANAGER,
  RIRORER_AGENT,
  PATH_MANAGER,
  QUORVELTA_API_SERVICE,
  QUORVELTA_CLI_SERVICE,
};

struct TaskCollaborators {
  // Null when the request has no workspace.
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
  // The run's one coding agent, from the request's agent factory.
  std::shared_ptr<RirorerAgent> rirorer_agent;
  std::shared_ptr<const PathManager> path_manager;
  ApiServicePtr quorvelta_api_service;  // null in the agent-only run
  CliServicePtr quorvelta_cli_service;  // null in the agent-only run
  // The run's one HTTP client (downloads of the nodes and the path manager),
  // from the request.
  std::shared_ptr<http::HttpClient> http_client;
  // The test-authoring guidance the set-up chose for the task's prompts;
  // null: the manual one.
  std::shared_ptr<const prompts::TestAuthoringGuidance> test_authoring_guidance;

  // Nothing when every one of `needed` is present; otherwise
  // core::InvalidValueError naming `who` and the first field missing.
  void require(std::string_view who, std::initializer_list<Collaborator> needed) const;
};

}  // namespace rirorer::workflow::node_action
