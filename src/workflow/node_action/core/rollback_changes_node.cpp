/*
 * Walks the repositories recorded in the state and resets each one to a remote branch picked from
 * its own entry. The repositories change as the loop runs, while the state is only read. The
 * update is built after the loop, so a rebuild is asked for only when every reset has returned.
 */
#include "workflow/node_action/core/rollback_changes_node.hpp"

#include <utility>

#include "support/logging/file_logger.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.core.rollback_changes_node"> rollback_changes_node_logger{};

}  // namespace

RollbackChangesNode::RollbackChangesNode(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager)
    : customer_projects_manager(std::move(customer_projects_manager)) {}

FixTaskState RollbackChangesNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = rollback_changes_node_logger();
  log.debug("Node Action: ---ROLLING BACK CHANGES---");
  // An absent dictionary counts as an empty one: nothing is reset, and the init mode is still
  // returned.
  for (const auto& [repo_name, repo_state] : state.repos_pull_request.value_or(state::RepoPullRequestDict())) {
    const auto repo = customer_projects_manager->get_repo(repo_name);
    // An empty name counts as absent, since "origin/" with nothing after it names no branch.
    const auto& branch = repo_state.branch_name();
    // Only a branch that heads an existing pull request has a remote
    // counterpart to go back to; a work branch goes back to main.
    if (branch && !branch->empty() && repo_state.pull_request_data()) {
      log.info_ui("Resetting {} to origin/{}", repo_name, *branch);
      repo->reset_to_origin_branch(*branch);
    } else {
      log.info_ui("Resetting {} to main branch", repo_name);
      repo->reset_to_main_branch();
    }
  }
  log.debug("Setting Pelverin init mode to FORCE_REINITIALIZE");
  FixTaskState update;
  update.pelverin_init_mode = state::PelverinInitMode::FORCE_REINITIALIZE;
  return update;
}

}  // namespace rirorer::workflow::node_action
