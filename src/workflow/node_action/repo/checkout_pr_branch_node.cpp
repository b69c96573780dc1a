/*
 * Takes the numbered pull requests one by one: looks up the head branch, records uncommitted work,
 * checks the branch out and aligns it with origin, then writes branch and pull-request data into a
 * new dictionary. The alignment picks one of three ways: a rebase of the unpushed commits, a
 * rebase of only those after a commit the host dropped, or a reset. Whether an agent was given
 * decides both the stashing and what happens on conflicts. Failures inside the loop surface from
 * invoke as one SystemFailureException.
 */
#include "workflow/node_action/repo/checkout_pr_branch_node.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "data/record_text.hpp"
#include "services/git/hosting/git_api_service.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/customer_project_manager/customer_project.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.repo.checkout_pr_branch_node">
    checkout_pr_branch_node_logger{};

// An empty optional is how the rest of the class knows there is no agent: it turns off the stash
// and the conflict resolution together.
std::optional<WorktreePreservation> preservation_for(RirorerAgentPtr rirorer_agent) {
  if (!rirorer_agent) return std::nullopt;
  return WorktreePreservation(std::move(rirorer_agent));
}

bool has_pr_numbers(const state::RepoPullRequestDict& repos) {
  // One numbered entry is enough; invoke passes the unnumbered ones through unchanged.
  for (const auto& [name, repo_state] : repos)
    if (repo_state.pr_number()) return true;
  return false;
}

std::vector<std::string> branch_names(const state::RepoPullRequestDict& repos) {
  std::vector<std::string> names;
  for (const auto& [name, repo_state] : repos)
    if (repo_state.branch_name() && !repo_state.branch_name()->empty()) names.push_back(*repo_state.branch_name());
  return names;
}

// The worker pushed `commit` to the branch and the host no longer holds it:
// someone took it off. It is not published again; the warning says where it
// is kept and how to bring it back onto a branch of its own.
void warn_of_dropped_commit(const std::string& repo_name, const RepoManager& repo, const std::string& branch_name,
                            const std::string& commit) {
  // A commit 0123456789ab gives 0123456 here and the suggested branch recovered-0123456. An id
  // shorter than seven characters is taken whole.
  const std::string short_id = commit.substr(0, 7);
  // The folder, the new branch name and the reference are shell-quoted so that the printed command
  // can be pasted even when a path or branch holds spaces or other special characters.
  checkout_pr_branch_node_logger().warn_ui(
      "Commit {} of {}, which this worker pushed to {}, is no longer on the host's {}: someone took it off the "
      "branch, so it is not replayed onto what the host holds now. It is kept under {}; to get it back: git -C {} "
      "branch {} {}",
      short_id, repo_name, branch_name, branch_name, services::git::dropped_commit_ref(branch_name, commit),
      core::shlex_quote(repo.repo_local_dir), core::shlex_quote("recovered-" + short_id),
      core::shlex_quote(services::git::dropped_commit_ref(branch_name, commit)));
}

}  // namespace

CheckoutPrBranch::CheckoutPrBranch(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
    RirorerAgentPtr rirorer_agent)
    : customer_projects_manager(std::move(customer_projects_manager)),
      worktree_preservation(preservation_for(std::move(rirorer_agent))) {}

FixTaskState CheckoutPrBranch::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = checkout_pr_branch_node_logger();
  log.debug_ui("Node Action: ---CHECKING OUT PR BRANCH---");
  // A state without the field counts as an empty dictionary and so fails the check below, which
  // stands outside the try and keeps its InvalidValueError type.
  const state::RepoPullRequestDict repos = state.repos_pull_request.value_or(state::RepoPullRequestDict());
  // An ordinary failure of the node, not one that ends the task.
  if (!has_pr_numbers(repos)) throw core::InvalidValueError("No PR numbers found in state");

  // Handed to the state only after the loop. When the second of three repositories fails, no
  // update is returned, though the first one stays checked out on disk.
  state::RepoPullRequestDict updated;
  try {
    for (const auto& [repo_name, repo_state] : repos) {
      if (!repo_state.pr_number()) {
        updated.set(repo_name, repo_state);
        continue;
      }
      const std::int64_t pr_number = *repo_state.pr_number();
      const auto project = customer_projects_manager->get_project(repo_name);
      const auto repo = project->repo();
      log.debug_ui("Fetching PR data for {}, PR: {}", repo_name, pr_number);
      auto pr_data = std::make_shared<const services::git::PullRequestData>(repo->fetch_pull_request_data(pr_number));
      // Copied out as a string of its own because pr_data is moved into the state record further
      // down, while the name is still needed for the checkout and the record.
      const std::string branch_name = pr_data->head_branch.value_or("");
      // A folder of the operator's holds what they did since the last run:
      // recorded and named before the checkout, the reset or a later
      // rollback can drop it.
      project->record_uncommitted_work(branch_name);
      checkout_branch_preserving_iteration_work(repo_name, *repo, branch_name);
      updated.set(repo_name,
                  repo_state.with_update(data::RepoPullRequestChanges().branch_name(branch_name).pull_request_data(
                      std::move(pr_data))));
    }
  } catch (const std::exception& error) {
    // The type of the error is lost here and only its text goes on, so whatever a maintainer needs
    // to know must be in the message of the inner exception.
    const std::string reason = std::string("Technical failure while checking out PR branches: ") + error.what();
    log.error_ui("{}", reason);
    throw middleware::SystemFailureException("Checkout PR Branch Failure", reason);
  }
  log.debug_ui("Checked out branches: {}", data::repr(branch_names(updated)));
  FixTaskState update;
  update.repos_pull_request = std::move(updated);
  return update;
}

void CheckoutPrBranch::checkout_branch_preserving_iteration_work(const std::string& repo_name, RepoManager& repo,
                                                                 const std::string& branch_name) const {
  // Holds references to the parameters, so it has to run before this function returns. Both
  // branches below run the same step; they differ only in the stash around it.
  const auto checkout_and_align = [this, &repo_name, &repo, &branch_name] {
    checkout_and_align_branch(repo_name, repo, branch_name);
  };
  if (worktree_preservation)
    worktree_preservation->run_with_stash(repo_name, repo, checkout_and_align, "checkout branch " + branch_name);
  else
    checkout_and_align();
}

void CheckoutPrBranch::checkout_and_align_branch(const std::string& repo_name, RepoManager& repo,
                                                 const std::string& branch_name) const {
  auto& log = checkout_pr_branch_node_logger();
  log.debug_ui("Checking out branch {} for {}", branch_name, repo_name);
  repo.checkout_branch(branch_name);
  // Decides between replaying and discarding. Commits not yet on the remote branch must take the
  // rebase road, as the hard reset below would drop them from the branch.
  if (repo.has_local_commits_ahead_of_remote_branch(branch_name)) {
    // Asked before the plain rebase, which would put the dropped commit back. With local commits
    // A, B, C and B the one taken off the host, only C is replayed.
    if (const std::optional<std::string> dropped = repo.keep_commit_the_host_dropped(branch_name)) {
      warn_of_dropped_commit(repo_name, repo, branch_name, *dropped);
      rebase_iteration_commits(repo_name, repo, branch_name,
                               [&] { return repo.rebase_commits_after(branch_name, *dropped); });
      return;
    }
    rebase_iteration_commits(repo_name, repo, branch_name,
                             [&] { return repo.rebase_onto_remote_branch(branch_name); });
    return;
  }
  // Reached only without local commits ahead. A failed reset leaves the branch as the checkout put
  // it and the node goes on; a failed checkout above is not caught here and ends the node.
  try {
    log.debug_ui("Resetting branch {} to match origin/{}", branch_name, branch_name);
    repo.reset_to_origin_branch(branch_name);
  } catch (const std::exception& error) {
    log.warn_ui("Failed to reset branch {} to origin/{}: {}", branch_name, branch_name, error.what());
  }
}

void CheckoutPrBranch::rebase_iteration_commits(const std::string& repo_name, RepoManager& repo,
                                                const std::string& branch_name,
                                                const std::function<bool()>& rebase) const {
  checkout_pr_branch_node_logger().debug_ui("Local branch {} has unpushed iteration commits; rebasing onto origin/{}.",
                                            branch_name, branch_name);
  // Builds the error without throwing it, so both roads, with and without an agent, end on the
  // same message.
  const auto rebase_failure = [&] {
    return core::RuntimeError("Failed to rebase " + repo_name + " onto origin/" + branch_name);
  };
  if (!worktree_preservation) {
    // Left stopped as it is: the task ends on it.
    if (!rebase()) throw rebase_failure();
    return;
  }
  const std::string conflict_source = "Rebase onto origin/" + branch_name;
  bool success = false;
  // A throw and a false result mean different things: false is a stop on conflicts, which the
  // agent may still solve, while an exception is a failure it is not asked about. The rebase is
  // then aborted and the same exception passed on; if the abort itself throws, its error takes
  // that place.
  try {
    success = rebase();
  } catch (const std::exception&) {
    worktree_preservation->abort_rebase(repo, repo_name);
    throw;
  }
  if (success) return;
  if (worktree_preservation->resolve_rebase_conflicts(repo_name, repo, conflict_source)) return;
  // The abort comes before the throw because the stash is restored while the error passes
  // outwards, and that should not meet a half-done rebase.
  worktree_preservation->abort_rebase(repo, repo_name);
  throw rebase_failure();
}

}  // namespace rirorer::workflow::node_action
