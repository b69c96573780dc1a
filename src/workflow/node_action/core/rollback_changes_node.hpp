#pragma once
// Throws the coding agent's work away before another attempt: every
// repository of repos_pull_request, in the dictionary's order, is fetched
// and hard-reset, and the agent work folder is marked to be built again.
//
//   repository entry                              | reset to (logged at INFO_UI with the repository)
//   ----------------------------------------------|------------------------------------------------------
//   branch_name set and pull_request_data present | origin/<branch>
//   anything else                                 | origin/<main branch>
//
// Files git does not track stay; the records of repos_pull_request stay as
// they were. Returns pelverin_init_mode FORCE_REINITIALIZE alone. An unknown
// repository (core::KeyError naming it) or a
// failed fetch or reset leaves the node at once: the repositories before it
// stay reset and nothing is returned.
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

class RollbackChangesNode final : public BaseNodeAction<FixTaskState> {
 public:
  explicit RollbackChangesNode(
      std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
};

}  // namespace rirorer::workflow::node_action
