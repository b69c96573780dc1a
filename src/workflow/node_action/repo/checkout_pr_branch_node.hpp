#pragma once
// Puts each repository of a follow-up onto the head branch of its pull
// request and lines that branch up with origin/<branch>: commits earlier
// iterations made and never pushed are rebased onto the remote branch (the
// coding agent resolving conflicts), a branch without them is reset hard to
// it. A commit the worker pushed that origin/<branch> no longer holds (a
// force-push took it off) is not replayed: a warning names it and the
// command that brings it back from the reference it is kept under, and only
// the commits after it are rebased. With a coding agent the work tree's
// uncommitted work is stashed around the whole step and restored on every
// way out. Before its checkout, a folder of the operator's has its
// uncommitted work recorded and named, as for a new task's branch
// (CustomerProject::record_uncommitted_work).
//
//   road                                     | result
//   -----------------------------------------|-------------------------------------------------------------
//   no entry has a pull-request number       | core::InvalidValueError
//   entries handled                          | repos_pull_request: numbered entries with branch_name and
//                                            |   pull_request_data; the others unchanged, in place
//   reset to origin/<branch> fails           | only warned; the entry is still updated
//   any other failure (lookup, hosting,      | SystemFailureException of the checkout, its reason
//   checkout, rebase, abort)                 |   naming the error
//
// A pull request without a head branch is checked out under the empty name,
// which the git service refuses.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/node_action/repo/worktree_preservation.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::workflow {
class RepoManager;
}  // namespace rirorer::workflow
namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

class CheckoutPrBranch final : public BaseNodeAction<FixTaskState> {
 public:
  // Without an agent nothing is stashed and rebase conflicts end the task.
  explicit CheckoutPrBranch(
      std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
      RirorerAgentPtr rirorer_agent = nullptr);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
  const std::optional<WorktreePreservation> worktree_preservation;

  void checkout_branch_preserving_iteration_work(const std::string& repo_name, RepoManager& repo,
                                                 const std::string& branch_name) const;
  void checkout_and_align_branch(const std::string& repo_name, RepoManager& repo,
                                 const std::string& branch_name) const;
  // `rebase` replays the commits (true when done, false when stopped on
  // conflicts, which the agent then resolves).
  void rebase_iteration_commits(const std::string& repo_name, RepoManager& repo, const std::string& branch_name,
                                const std::function<bool()>& rebase) const;
};

}  // namespace rirorer::workflow::node_action
