/*
 * Walks the pull-request records and pushes each branch that has a commit waiting, bracketing the
 * push with the project's before and after commit-phase calls. The two calls must stay paired on
 * every way out of the push.
 */
#include "workflow/builder/create_pull_request/push_branch_node.hpp"

#include <utility>

#include "workflow/builder/create_pull_request/pull_request_logger.hpp"
#include "workflow/builder/create_pull_request/set_values.hpp"
#include "workflow/customer_project_manager/commit_phase.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::builder {

PushBranchNode::PushBranchNode(std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager)
    : customer_projects_manager_(std::move(customer_projects_manager)) {}

state::GitPRState PushBranchNode::invoke(const state::GitPRState& state, const graph::RunConfig&) {
  if (!state.repos_pull_request) return state;
  for (const auto& [repo_name, record] : *state.repos_pull_request) {
    // Skips repositories without a new commit, and guards the dereference of the branch name
    // below.
    if (!record.has_commit_to_push() || !is_set(record.branch_name())) continue;
    const std::string& branch = *record.branch_name();
    detail::pull_request_logger().debug_ui("Pushing branch {} for {}", branch, repo_name);
    const customer_project_manager::CustomerProjectPtr project = customer_projects_manager_->get_project(repo_name);
    customer_project_manager::CommitPhase& phase = *project->commit_phase();
    phase.before_commit_phase();
    // Catches everything, not just std::exception, so the phase is closed before the same error
    // goes on to the caller.
    try {
      project->repo()->push_branch(branch);
    } catch (...) {
      phase.after_commit_phase(branch);
      throw;
    }
    // Stays outside the try: if this call throws, the handler above does not run it a second time.
    phase.after_commit_phase(branch);
  }
  return state;
}

}  // namespace rirorer::workflow::builder
