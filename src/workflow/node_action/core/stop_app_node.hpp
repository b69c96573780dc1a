#pragma once
// Stops the task's runner application at the end of the fix-task graph and
// after a rollback; returns the state it got in every case.
//
//   road                  | result
//   ----------------------|--------------------------------------------
//   app_already_started   | the state it got; nothing stopped
//   the stop returns      | the state it got
//   the stop raises       | the error leaves the node (nothing caught)
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

class StopAppNode final : public BaseNodeAction<FixTaskState> {
 public:
  StopAppNode(bool app_already_started,
              std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const bool app_already_started;
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
};

}  // namespace rirorer::workflow::node_action
