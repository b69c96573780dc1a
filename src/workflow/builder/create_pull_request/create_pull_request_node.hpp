#pragma once
// Opens a pull request for every repository with a commit to push and a
// work branch (graph node "create_pull_request").
//
// Per such repository, in order: body (build_pr_body) and title (the
// agent's commit message, else "Fix: <test error>" or "Changes for
// requested updates"); the commit phase around the repository manager's
// create_pull_request (which pushes, then opens); then labels for the run's
// result (NO_REMOVAL) and the assignment to the hosting account's user.
//
//   outcome of the call                 record afterwards
//   a URL with a number                 pr_url, pr_title, pr_number (labelled, assigned)
//   a URL without a number              pr_url, pr_title, no number
//   no URL (no hosting backend)         pr_title only; WARN_UI naming the repository and branch
//   refused, "No commits between"       unchanged; WARN_UI naming the repository: nothing ahead
//   any other error                     leaves invoke (after the commit phase closed)
//
// A failed assignment only warns. Every other repository is copied
// unchanged; the update holds "repos_pull_request" alone.
#include <memory>

#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/state/git_pr_state.hpp"

namespace rirorer::workflow::builder {

class CreatePullRequestNode : public node_action::BaseNodeAction<state::GitPRState> {
 public:
  explicit CreatePullRequestNode(
      std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager);

  using graph::Node<state::GitPRState>::invoke;
  state::GitPRState invoke(const state::GitPRState& state, const graph::RunConfig& config) override;

 private:
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager_;
};

}  // namespace rirorer::workflow::builder
