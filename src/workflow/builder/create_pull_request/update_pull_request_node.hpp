#pragma once
// Rewrites the description of every repository's existing pull request and
// re-applies its labels (graph node "update_pull_request"); the title stays.
//
//   record                                   outcome
//   no pr_url                                unchanged, nothing logged
//   no pr_number and none in the URL         unchanged; WARN_UI naming the repository and the URL
//   update (and labels) went through         pr_number recorded (also one taken from the URL)
//   update or labels raised                  unchanged; WARN_UI naming the number, repository, error
//
// Labels (REMOVE_OPPOSITE_LABELS) only with an execution result. Errors of
// the body, the work directory or the repository lookup leave invoke. The
// update holds "repos_pull_request" alone, with every repository in order.
#include <memory>

#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/state/git_pr_state.hpp"

namespace rirorer::workflow::builder {

class UpdatePullRequestNode : public node_action::BaseNodeAction<state::GitPRState> {
 public:
  explicit UpdatePullRequestNode(
      std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager);

  using graph::Node<state::GitPRState>::invoke;
  state::GitPRState invoke(const state::GitPRState& state, const graph::RunConfig& config) override;

 private:
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager_;
};

}  // namespace rirorer::workflow::builder
