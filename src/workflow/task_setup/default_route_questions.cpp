#include "workflow/task_setup/default_route_questions.hpp"

#include "support/core/json_value.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/node_action/placeholder_node.hpp"
#include "workflow/node_action/repo/reconcile_pr_replies_against_drift_node.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::task_setup {
namespace {

[[noreturn]] void service_not_available(const std::string& service) {
  throw middleware::SystemFailureException(node_action::NODE_NOT_AVAILABLE_TITLE,
                                           service + " is not available in this worker version");
}

}  // namespace

DefaultRouteQuestions::DefaultRouteQuestions(const node_action::TaskCollaborators& collaborators)
    : projects_(collaborators.customer_projects_manager), path_manager_(collaborators.path_manager) {}

bool DefaultRouteQuestions::has_new_commits_on_target(const std::string& repo_name) {
  if (!projects_) service_not_available("RepoManager.has_new_commits_on_target");
  return projects_->get_repo(repo_name)->has_new_commits_on_target();
}

bool DefaultRouteQuestions::has_start_errors() {
  if (!projects_) service_not_available("CustomerProjectsManager.has_start_errors");
  return projects_->has_start_errors();
}

std::vector<core::Json> DefaultRouteQuestions::read_fix_pr_comments_drift_records(int iteration) {
  if (!path_manager_) service_not_available("read_fix_pr_comments_drift_records");
  return node_action::read_fix_pr_comments_drift_records(*path_manager_, iteration);
}

}  // namespace rirorer::workflow::task_setup
