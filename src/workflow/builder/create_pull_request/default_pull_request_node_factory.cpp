/*
 * Builds the pull-request graph's nodes from one stored set of collaborators, so the steps that
 * work on repositories all go through the same projects manager. The coding agent is handed to the
 * commit step and the repair step only. Nothing is run or checked here; a factory call just passes
 * on what it holds.
 */
#include "workflow/builder/create_pull_request/default_pull_request_node_factory.hpp"

#include <memory>
#include <utility>

#include "workflow/builder/create_pull_request/commit_changes_node.hpp"
#include "workflow/builder/create_pull_request/commit_fix_step.hpp"
#include "workflow/builder/create_pull_request/create_pull_request_node.hpp"
#include "workflow/builder/create_pull_request/push_branch_node.hpp"
#include "workflow/builder/create_pull_request/reply_comments_node.hpp"
#include "workflow/builder/create_pull_request/update_pull_request_node.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/core/retries_counter_manager_node.hpp"

namespace rirorer::workflow::builder {

DefaultPullRequestNodeFactory::DefaultPullRequestNodeFactory(node_action::TaskCollaborators collaborators)
    : collaborators_(std::move(collaborators)) {}

GitPRNodeObject DefaultPullRequestNodeFactory::git_commit(data::CommitStrategy commit_strategy) {
  return std::make_shared<CommitChangesNode>(collaborators_.customer_projects_manager, commit_strategy,
                                             collaborators_.rirorer_agent);
}

// The one step that is a plain callable instead of a node object, which is why
// PullRequestGraphNodes declares it as GitPRNodeFn.
GitPRNodeFn DefaultPullRequestNodeFactory::fix_commit_errors() { return commit_fix_step(collaborators_.rirorer_agent); }

GitPRNodeObject DefaultPullRequestNodeFactory::increment_retry_count() {
  // This text must name the state field that check_commit_and_retry_limit reads; with another key
  // the router would not see the repairs counted.
  return std::make_shared<node_action::RetryCounterManagerNode<state::GitPRState>>("commit_retry_count");
}

GitPRNodeObject DefaultPullRequestNodeFactory::create_pull_request() {
  return std::make_shared<CreatePullRequestNode>(collaborators_.customer_projects_manager);
}

GitPRNodeObject DefaultPullRequestNodeFactory::push_branch() {
  // The node keeps its own shared pointer to the manager, so it may outlive this factory.
  return std::make_shared<PushBranchNode>(collaborators_.customer_projects_manager);
}

GitPRNodeObject DefaultPullRequestNodeFactory::update_pull_request() {
  return std::make_shared<UpdatePullRequestNode>(collaborators_.customer_projects_manager);
}

GitPRNodeObject DefaultPullRequestNodeFactory::reply_comments() {
  return std::make_shared<ReplyCommentsNode>(collaborators_.customer_projects_manager);
}

}  // namespace rirorer::workflow::builder
