#pragma once
// Starts the task's runner application through the customer projects and
// records whether the start failed. Serves as the fix-task graph's start and
// as the start inside the baseline set-up's bisect loop.
//
//   road                                   | result
//   ---------------------------------------|--------------------------------------------------
//   app_already_started                    | the state it got (no start, no key written)
//   the start returns                      | start_app_errors false, start_app_port_held false
//   the start refused for a held port      | start_app_errors true, start_app_port_held true,
//     (helper::app_runner::HeldPortError)  |   ERROR_UI naming the error
//   anything else in the start raises      | start_app_errors true, start_app_port_held false,
//                                          |   ERROR_UI naming the error
//   the worker's exit request (ExitRequest)| leaves the node: it is no std::exception
//
// Every start writes start_app_port_held, so the start's router never
// reads the mark of an earlier start.
//
// The retry counts (start_app_retry_count, cleanup_attempted) are shown,
// never written: the counter and clean-up nodes keep them.
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

class StartAppNode final : public BaseNodeAction<FixTaskState> {
 public:
  StartAppNode(std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
               bool app_already_started);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
  const bool app_already_started;
};

}  // namespace rirorer::workflow::node_action
