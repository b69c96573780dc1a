/*
 * Reads the agent's replies file, drops replies not fit to post, groups the rest by repository and
 * puts them into the update. Data flows one way, from the parser through postable_replies to
 * with_replies, and the file is removed last. Until then each early return or exception leaves it
 * on disk, so a later pass can read it again.
 */
#include "workflow/node_action/repo/collect_reply_comments_node.hpp"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/record_text.hpp"
#include "services/git/helper/github_comments_api_handler.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/node_action/repo/pr_comments_replies_helper.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

using services::git::helper::CommentReply;
using ReplyPtr = std::shared_ptr<const CommentReply>;

constexpr logging::FileLogger<"rirorer.workflow.node_action.repo.collect_reply_comments_node">
    collect_reply_comments_node_logger{};

// Every occurrence of `piece` taken out, scanning once from the start.
std::string without_every(std::string_view text, std::string_view piece) {
  // `piece` must not be empty, since the scan moves on by its length. Text joined by a removal is
  // not looked at again: taking "ab" out of "aabb" finds it at 1, appends "a", goes on from 3,
  // appends "b" and returns "ab".
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, from)) {
    out.append(text.substr(from, at - from));
    from = at + piece.size();
  }
  // The rest after the last match; without a match `from` is still 0 and the whole text is copied.
  out.append(text.substr(from));
  return out;
}

std::string replies_repr(const std::vector<CommentReply>& replies) {
  std::string out = "[";
  for (const CommentReply& reply : replies) {
    // More than the opening bracket means a reply is already written, so commas stand only between
    // replies and an empty list gives "[]".
    if (out.size() > 1) out += ", ";
    out += data::ReprFields("CommentReply")
               .add("comment_id", reply.comment_id)
               .add("repo_name", reply.repo_name)
               .add("reply_type", reply.reply_type)
               .add("message", reply.message)
               .add("requires_code_change", reply.requires_code_change)
               .add("suggested_action", reply.suggested_action)
               .add("comment_history", reply.comment_history)
               .add("comment_history_summary", reply.comment_history_summary)
               .str();
  }
  return out + "]";
}

// The replies worth posting: neither still "pending" nor empty once the
// automated-reply prefix is taken out. Each dropped one is warned.
std::vector<ReplyPtr> postable_replies(const std::vector<CommentReply>& replies) {
  std::vector<ReplyPtr> kept;
  for (const CommentReply& reply : replies) {
    // Comes before the test for emptiness, so a reply that is both pending and empty is warned
    // about once, as pending.
    if (reply.reply_type == PENDING_REPLY_TYPE) {
      collect_reply_comments_node_logger().warn_ui(
          "Dropping comment {} \u2014 still has reply_type='pending', will not post empty reply", reply.comment_id);
      continue;
    }
    // The prefix is taken out for this test only; a kept reply goes on with its message unchanged.
    // A message of the prefix and two spaces strips to nothing and is dropped.
    if (core::py_strip(without_every(reply.message, automated_reply_prefix())).empty()) {
      collect_reply_comments_node_logger().warn_ui(
          "Dropping comment {} \u2014 message is empty, will not post empty reply", reply.comment_id);
      continue;
    }
    // Each kept reply is a copy of its own, so it can live in the state after the parsed list is
    // gone. File order is kept.
    kept.push_back(std::make_shared<const CommentReply>(reply));
  }
  return kept;
}

// Every repository of the state with exactly its replies of this run.
state::RepoPullRequestDict with_replies(const state::RepoPullRequestDict& repos_pull_request,
                                        const std::vector<ReplyPtr>& replies) {
  const services::git::helper::GroupedReplies by_repo = services::git::helper::group_replies_by_repo(replies);
  state::RepoPullRequestDict updated_repos;
  for (const auto& [repo_name, repo_state] : repos_pull_request) {
    // A repository without replies gets an empty list, which is still written below and so
    // replaces what an earlier pass left there. The count is logged before the list is moved away.
    std::vector<ReplyPtr> replies_for_repo = by_repo.get(repo_name, {});
    collect_reply_comments_node_logger().debug_ui("Adding {} replies to repo '{}'", replies_for_repo.size(), repo_name);
    updated_repos.set(repo_name, repo_state.with_update(data::RepoPullRequestChanges().comment_replies(
                                     std::move(replies_for_repo))));
  }
  collect_reply_comments_node_logger().debug_ui("Updated {} repos with comment replies", updated_repos.size());
  return updated_repos;
}

// Removes the collected replies file. Only the path is built unguarded; a
// failing test or removal is a warning, since the replies are safe in the
// update by now.
void cleanup_jsonl_file(const std::string& workdir) {
  const std::filesystem::path jsonl_path = pr_comments_replies_path(workdir);
  try {
    if (!pr_comments_replies_file_exists(workdir)) return;
    // A file that vanishes between the test above and this call also counts as an error, and ends
    // in the warning below like the others.
    if (::unlink(jsonl_path.c_str()) != 0) core::throw_os_error(errno, jsonl_path.string());
    collect_reply_comments_node_logger().debug_ui("Cleaned up {}", PR_COMMENTS_REPLIES_FILENAME);
  } catch (const std::exception& error) {
    collect_reply_comments_node_logger().warn_ui("Failed to clean up {}: {}", PR_COMMENTS_REPLIES_FILENAME,
                                                 error.what());
  }
}

}  // namespace

CollectReplyCommentsNode::CollectReplyCommentsNode(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
    std::shared_ptr<const PathManager> path_manager)
    : customer_projects_manager(std::move(customer_projects_manager)), path_manager(std::move(path_manager)) {}

FixTaskState CollectReplyCommentsNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  const std::string workdir = path_manager->get_workdir();
  // An absent context and a null pointer held in it both come out as nullptr, so the one test
  // below covers both.
  const state::RirorerContext* rirorer_context = state.rirorer_context ? state.rirorer_context->get() : nullptr;
  if (rirorer_context != nullptr && rirorer_context->has_github_comment_tree())
    warn_incomplete_replies(workdir, rirorer_context->github_comment_tree.get());

  // Stands after the completeness warnings, so unanswered threads are reported even when the agent
  // wrote no file at all.
  if (!pr_comments_replies_file_exists(workdir)) {
    collect_reply_comments_node_logger().debug_ui("PR comments replies file does not exist, skipping collection");
    return FixTaskState{};
  }
  collect_reply_comments_node_logger().debug_ui("Collecting PR comment replies from JSONL file");
  collect_reply_comments_node_logger().debug("Parsing PR comment replies from JSONL file");
  const std::vector<CommentReply> replies = parse_pr_comments_replies_jsonl(workdir, ParserMode::LOOSE);
  if (replies.empty()) {
    collect_reply_comments_node_logger().debug_ui("No comment replies found in JSONL file, skipping.");
    return FixTaskState{};
  }
  collect_reply_comments_node_logger().debug_ui("Found {} comment replies in JSONL file", replies.size());
  // The text is built before log_text is called, so the level is asked first to spare formatting
  // every reply when DEBUG is off.
  if (collect_reply_comments_node_logger().is_enabled_for(logging::DEBUG))
    collect_reply_comments_node_logger().log_text(logging::DEBUG, "Reply comments collected: " + replies_repr(replies));

  const std::vector<ReplyPtr> valid_replies = postable_replies(replies);
  if (valid_replies.empty()) {
    // valid_replies is empty here, so the difference is the full count: three parsed and none kept
    // gives 3 - 0 = 3.
    collect_reply_comments_node_logger().warn_ui(
        "All {} comment replies were filtered out (pending or empty). Preserving {} for next pass.",
        replies.size() - valid_replies.size(), PR_COMMENTS_REPLIES_FILENAME);
    // repos_pull_request stays unset in this update, unlike an update with empty lists, which
    // would clear the replies of each repository.
    return FixTaskState{};
  }
  FixTaskState update;
  update.repos_pull_request = with_replies(state.repos_pull_request.value_or(state::RepoPullRequestDict()), valid_replies);
  // Must follow the line above: if building the update throws, the file is the only place that
  // still holds the replies. A failed removal is only warned about, so the update is returned all
  // the same.
  cleanup_jsonl_file(workdir);
  return update;
}

}  // namespace rirorer::workflow::node_action
