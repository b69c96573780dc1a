#pragma once
// The pull-request graph's nodes over the run's collaborators: the task's
// customer projects manager and its coding agent. The nodes are built even
// without them (no workspace), as the graph is whole in this worker; such a
// node fails only when it runs.
#include "workflow/builder/create_pull_request/pull_request_node_factory.hpp"
#include "workflow/node_action/task_collaborators.hpp"

namespace rirorer::workflow::builder {

class DefaultPullRequestNodeFactory final : public PullRequestNodeFactory {
 public:
  explicit DefaultPullRequestNodeFactory(node_action::TaskCollaborators collaborators);

  GitPRNodeObject git_commit(data::CommitStrategy commit_strategy) override;
  GitPRNodeFn fix_commit_errors() override;
  GitPRNodeObject increment_retry_count() override;
  GitPRNodeObject create_pull_request() override;
  GitPRNodeObject push_branch() override;
  GitPRNodeObject update_pull_request() override;
  GitPRNodeObject reply_comments() override;

 private:
  node_action::TaskCollaborators collaborators_;
};

}  // namespace rirorer::workflow::builder
