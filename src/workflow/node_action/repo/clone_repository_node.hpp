#pragma once
// Clones the task's repositories (each one not cloned yet) and tells the set-up
// whether the runner project made the agent's work folder, which lets the
// agent write the application's run set-up there.
//
//   road                        | result
//   ----------------------------|-----------------------------------------------------------------
//   cloning switched off        | nothing changed (pelverin_changes_allowed stays as it was)
//   cloned                      | pelverin_changes_allowed: whether the runner made the work folder
//   the clone fails             | SystemFailureException of the clone, its reason naming the
//                               |   error (also logged at ERROR_UI)
//   the work-folder query fails | its own error, unconverted
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/workflow_config.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

class CloneRepositoryNode final : public BaseNodeAction<FixTaskState> {
 public:
  CloneRepositoryNode(std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
                      std::shared_ptr<const WorkflowConfig> config);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
  const std::shared_ptr<const WorkflowConfig> config;
};

}  // namespace rirorer::workflow::node_action
