#pragma once
// The first step of a task's set-up: one pull-request state with every field
// at its default for each project of the task, unless the state already has
// them (a follow-up brings its own).
//
//   incoming repos_pull_request | result
//   ----------------------------|-------------------------------------------------
//   non-empty                   | nothing changed
//   absent or empty             | repos_pull_request: one default entry per project, in project order
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::workflow {
class PathManager;
}  // namespace rirorer::workflow
namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

class InitReposStateNode final : public BaseNodeAction<FixTaskState> {
 public:
  InitReposStateNode(std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
                     std::shared_ptr<const PathManager> path_manager);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
  const std::shared_ptr<const PathManager> path_manager;
};

}  // namespace rirorer::workflow::node_action
