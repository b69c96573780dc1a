/*
 * Each route question is one forwarding call into a collaborator taken at construction. No answer
 * is kept here, so a router that asks again makes a new call.
 */
#include "workflow/task_setup/default_route_questions.hpp"

#include "support/core/json_value.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/repo/reconcile_pr_replies_against_drift_node.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::task_setup {

DefaultRouteQuestions::DefaultRouteQuestions(const node_action::TaskCollaborators& collaborators)
    : projects_(collaborators.customer_projects_manager), path_manager_(collaborators.path_manager) {
  // The members are already filled when this check runs and may hold null until it passes. It has
  // to stay in the constructor, because the methods below dereference both pointers without a test
  // of their own.
  collaborators.require("DefaultRouteQuestions", {node_action::Collaborator::CUSTOMER_PROJECTS_MANAGER,
                                                  node_action::Collaborator::PATH_MANAGER});
}

bool DefaultRouteQuestions::has_new_commits_on_target(const std::string& repo_name) {
  return projects_->get_repo(repo_name)->has_new_commits_on_target();
}

bool DefaultRouteQuestions::has_start_errors() { return projects_->has_start_errors(); }

std::vector<core::Json> DefaultRouteQuestions::read_fix_pr_comments_drift_records(int iteration) {
  return node_action::read_fix_pr_comments_drift_records(*path_manager_, iteration);
}

}  // namespace rirorer::workflow::task_setup
