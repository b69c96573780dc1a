#pragma once
// Brings the checked-out branch of every repository that has a work branch
// up to the remote's main branch, inside the work-tree preservation (stash,
// rebase, conflicts to the coding agent, abort, restore). Writes nothing
// into the state.
//
//   road                                            | result
//   ------------------------------------------------|----------------------------------------------------
//   entry without branch_name (absent or empty)     | skipped without a line
//   rebased, or not (stash failed / aborted)        | nothing changed; the next repository follows
//   the rebase step throws                          | ERROR_UI naming the repository and the error; the
//                                                   |   same exception; later repositories are not touched
#include <memory>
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

// The label of this step's conflicts, the same as its phase.
inline constexpr const char* REBASE_ONTO_MAIN_CONFLICT_SOURCE = "Rebase onto Remote Branch";

class RebaseOntoMainNode final : public BaseNodeAction<FixTaskState> {
 public:
  RebaseOntoMainNode(std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
                     RirorerAgentPtr rirorer_agent);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
  const RirorerAgentPtr rirorer_agent;
  const WorktreePreservation worktree_preservation;

  void rebase_repo(const std::string& repo_name, RepoManager& repo) const;
};

}  // namespace rirorer::workflow::node_action
