#pragma once
// One step of the bisect opened on the runner repository: the task's test
// cases are rerun against the running application at the commit git picked
// (branch label "bisect"), the commit is marked "bad" when the rerun had
// errors and "good" otherwise, and git's answer either names the first bad
// commit (the bisect is then reset) or picks the next commit to test.
//
//   road                                   | result
//   ---------------------------------------|--------------------------------------------------------
//   git names "is the first bad commit"    | perform_git_bisect false, first_bad_commit git's answer;
//                                          |   the bisect is reset
//   git picks the next commit              | perform_git_bisect true
//   the step fails (git, the rerun, ...)   | logged at ERROR_UI, the bisect reset, perform_git_bisect
//                                          |   false: a failure that would repeat ends the loop
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::services::quorvelta {
class QuorveltaCliService;
}  // namespace rirorer::services::quorvelta
namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

class EvaluateGitBisectNode final : public BaseNodeAction<FixTaskState> {
 public:
  EvaluateGitBisectNode(std::shared_ptr<services::quorvelta::QuorveltaCliService> quorvelta_cli_service,
                        std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<services::quorvelta::QuorveltaCliService> quorvelta_cli_service;
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;

  FixTaskState evaluate(const FixTaskState& state) const;
};

}  // namespace rirorer::workflow::node_action
