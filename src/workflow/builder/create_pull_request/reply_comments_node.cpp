/*
 * Goes through the pull-request records of the incoming state, hands each repository's stored
 * replies over as one batch, and builds a fresh mapping in which the posted batches are emptied.
 * The returned state carries that mapping alone, so repositories passed over are copied into it as
 * well; otherwise they would be missing from it.
 */
#include "workflow/builder/create_pull_request/reply_comments_node.hpp"

#include <utility>
#include <vector>

#include "services/git/helper/github_comments_api_handler.hpp"
#include "workflow/builder/create_pull_request/pull_request_logger.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::builder {

ReplyCommentsNode::ReplyCommentsNode(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager)
    : customer_projects_manager_(std::move(customer_projects_manager)) {}

state::GitPRState ReplyCommentsNode::invoke(const state::GitPRState& state, const graph::RunConfig&) {
  const state::RepoPullRequestDict repos = state.repos_pull_request.value_or(state::RepoPullRequestDict{});
  state::RepoPullRequestDict updated;
  for (const auto& [repo_name, record] : repos) {
    if (record.comment_replies().empty() || !record.pr_number()) {
      updated.set(repo_name, record);
      continue;
    }
    std::vector<services::git::helper::CommentReply> replies;
    // The record holds shared pointers to const replies while the call below takes plain values.
    // Each pointer is dereferenced without a test, so a stored list must not contain null.
    for (const data::CommentReplyPtr& reply : record.comment_replies()) replies.push_back(*reply);
    detail::pull_request_logger().debug_ui("Replying to comments for {}, PR: {}, Replies: {}", repo_name,
                                           *record.pr_number(), services::git::helper::replies_text(replies));
    customer_projects_manager_->get_repo(repo_name)->reply_to_comments(*record.pr_number(), replies);
    // Posted: a later run from this state must not post them again.
    updated.set(repo_name, record.with_update(data::RepoPullRequestState::Changes().comment_replies({})));
  }
  state::GitPRState update;
  update.repos_pull_request = std::move(updated);
  return update;
}

}  // namespace rirorer::workflow::builder
