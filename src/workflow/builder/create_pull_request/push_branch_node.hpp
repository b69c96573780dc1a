#pragma once
// Pushes the work branch of every repository with a commit to push (graph
// node "push_branch", follow-ups of existing pull requests). Each push runs
// inside the repository's commit phase, which ends after the push whether
// it went through or not. Nothing is caught: a failed push ends invoke and
// the repositories after it are not pushed. Returns the state unchanged.
#include <memory>

#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/state/git_pr_state.hpp"

namespace rirorer::workflow::builder {

class PushBranchNode : public node_action::BaseNodeAction<state::GitPRState> {
 public:
  explicit PushBranchNode(std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager);

  using graph::Node<state::GitPRState>::invoke;
  state::GitPRState invoke(const state::GitPRState& state, const graph::RunConfig& config) override;

 private:
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager_;
};

}  // namespace rirorer::workflow::builder
