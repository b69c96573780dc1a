#pragma once
// Cleans the runner application up once per run of the graph, before the
// last series of start retries, and hands the start a fresh count.
//
//   road                                   | keys returned
//   ---------------------------------------|------------------------------------------------------------
//   cleanup_attempted already set          | failure_state
//   the clean-up returns                   | failure_state, cleanup_attempted true, start_app_retry_count 0
//   the clean-up raises (any std::exception)| failure_state, cleanup_failure true, cleanup_attempted true
//   the worker's exit request              | leaves the node: it is no std::exception
//
// failure_state is the state's record with its critical failure cleared and
// its failures kept, on every road: the failed start that led here is no
// longer the run's standing failure.
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

class CleanupStartAppNode final : public BaseNodeAction<FixTaskState> {
 public:
  explicit CleanupStartAppNode(
      std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
};

}  // namespace rirorer::workflow::node_action
