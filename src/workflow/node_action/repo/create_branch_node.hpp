#pragma once
// The work branch of a new task: one name per call, "fix-issue-<issue_id>-"
// and eight random hex digits, created from the main branch and checked out
// in every repository of repos_pull_request and recorded in its entry. Then
// a git bisect still open in the runner's repository is ended; its failure
// is only logged.
//
//   road                                         | result
//   ---------------------------------------------|-------------------------------------------------
//   every branch made                            | repos_pull_request: each entry with branch_name set
//   no issue_id, unknown repository, git failure | the error; branches made so far stay, no bisect reset
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

class CreateBranchNode final : public BaseNodeAction<FixTaskState> {
 public:
  explicit CreateBranchNode(
      std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
};

}  // namespace rirorer::workflow::node_action
