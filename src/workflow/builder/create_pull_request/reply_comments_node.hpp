#pragma once
// Posts the stored replies to review comments on each repository's pull
// request (graph node "reply_comments"), repository by repository in order,
// each batch in its stored order. A repository without replies or without a
// pull-request number is passed over silently.
//
// Once a repository's replies have been handed to its hosting backend, its
// record comes back with comment_replies emptied, so a later run that
// starts from this state never posts them twice; a repository passed over
// keeps its replies. Nothing is caught: an error of the lookup or of the
// backend ends invoke, and the replies posted before it stay recorded in
// no update.
#include <memory>

#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/state/git_pr_state.hpp"

namespace rirorer::workflow::builder {

class ReplyCommentsNode : public node_action::BaseNodeAction<state::GitPRState> {
 public:
  explicit ReplyCommentsNode(std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager);

  using graph::Node<state::GitPRState>::invoke;
  state::GitPRState invoke(const state::GitPRState& state, const graph::RunConfig& config) override;

 private:
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager_;
};

}  // namespace rirorer::workflow::builder
