/*
 * Walks the repositories in the state and rebases those with a work branch, one after another.
 * invoke finds each RepoManager by name and passes it to rebase_repo, which leaves the sequence
 * around the rebase to WorktreePreservation. A false result from there ends that repository's turn
 * quietly, while an exception ends the loop.
 */
#include "workflow/node_action/repo/rebase_onto_main_node.hpp"

#include <exception>
#include <utility>

#include "support/logging/file_logger.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.repo.rebase_onto_main_node"> rebase_onto_main_node_logger{};

}  // namespace

RebaseOntoMainNode::RebaseOntoMainNode(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
    RirorerAgentPtr rirorer_agent)
    : customer_projects_manager(std::move(customer_projects_manager)),
      rirorer_agent(rirorer_agent),
      worktree_preservation(std::move(rirorer_agent)) {}

FixTaskState RebaseOntoMainNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = rebase_onto_main_node_logger();
  log.debug_ui("Node Action: ---REBASE ONTO REMOTE BRANCH---");
  // value_or returns a temporary copy that the loop keeps alive, so the references into it hold
  // for the whole body; an absent map gives no rounds.
  for (const auto& [repo_name, repo_state] : state.repos_pull_request.value_or(state::RepoPullRequestDict())) {
    const auto& branch_name = repo_state.branch_name();
    if (!branch_name || branch_name->empty()) continue;
    const auto repo = customer_projects_manager->get_repo(repo_name);
    log.debug_ui("Rebasing {} (branch {}) onto main...", repo_name, *branch_name);
    try {
      rebase_repo(repo_name, *repo);
    } catch (const std::exception& error) {
      log.error_ui("Rebase failed for {}: {}", repo_name, error.what());
      // A bare throw passes on the original exception with its own type; throwing error would cut
      // it down to std::exception.
      throw;
    }
  }
  return FixTaskState{};
}

void RebaseOntoMainNode::rebase_repo(const std::string& repo_name, RepoManager& repo) const {
  auto& log = rebase_onto_main_node_logger();
  log.debug_ui("Rebasing {} onto main branch.", repo_name);
  const bool rebased = worktree_preservation.run_rebase_with_stash(
      repo_name, repo, [&repo] { return repo.rebase_onto_main(); }, REBASE_ONTO_MAIN_CONFLICT_SOURCE);
  if (!rebased) return;
  log.debug_ui("Rebase of {} completed.", repo_name);
}

}  // namespace rirorer::workflow::node_action
