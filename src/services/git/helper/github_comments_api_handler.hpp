#pragma once
// Review comments of pull requests: the comment records every hosting
// backend produces, their threads, the own-reply filter, the text rendering
// for prompts, and the GitHub REST fetch and replies.
//
// Threads: a review comment hangs under the comment its in_reply_to_id
// names (when that one was fetched); a conversation ("issue") comment hangs
// under the oldest earlier conversation comment whose author it mentions
// ("@login", letter case ignored); everything else opens a thread. Times
// are ISO 8601 texts compared as texts; an absent time sorts first, and
// sorting keeps the input order of equal keys.
//
// Nothing here logs except reply_to_comments; nothing catches a failure
// except reply_to_comments, per reply.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/builder/create_pull_request/repo_dict.hpp"
#include "services/git/comment_filter_config.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::services::git {
class GithubClient;
}  // namespace rirorer::services::git

namespace rirorer::services::git::helper {

// The two kinds of comment (PRComment::type).
inline constexpr std::string_view REVIEW_COMMENT = "review_comment";  // on a line of the diff
inline constexpr std::string_view ISSUE_COMMENT = "issue_comment";    // in the pull request's conversation

// One comment of a pull request, with the comments that answer it.
struct PRComment {
  std::int64_t id = 0;
  std::string repo_name;  // owner/name, as the backend was asked for it
  std::string type;       // REVIEW_COMMENT or ISSUE_COMMENT
  std::optional<std::string> author_login;
  std::string body;
  std::optional<std::string> created_at;  // ISO 8601
  std::optional<std::string> updated_at;
  std::string url;  // the comment's web page
  std::optional<std::string> path;  // the file of a review comment
  std::optional<std::string> commit_id;
  std::optional<std::int64_t> in_reply_to_id;  // the review comment this one answers
  std::vector<PRComment> replies;               // in the order they were attached

  bool operator==(const PRComment&) const = default;
};

// The comment threads of one pull request (or of several, once merged).
struct CommentTree {
  std::vector<PRComment> root_comments;  // each opens one thread
  // Comments given to the builder, or added threads' sizes after a merge,
  // or kept threads after filtering; 0 exactly when there are no comments.
  std::int64_t total_count = 0;

  // Every comment, each root followed depth-first by its replies.
  std::vector<PRComment> all_comments_flat() const;
  // Appends the comments as roots (no check for ones already present) and
  // adds the size of each one's thread to total_count.
  void add_root_comments(const std::vector<PRComment>& comments);

  bool operator==(const CommentTree&) const = default;
};

// One answer the coding agent wants posted. A plain record: any values.
struct CommentReply {
  std::int64_t comment_id = 0;  // the review or issue comment answered
  std::string repo_name;        // owner/name; the key of group_replies_by_repo
  std::string reply_type;
  std::string message;  // posted unchanged; already carries the automated-reply marker
  bool requires_code_change = false;
  std::optional<std::string> suggested_action;
  std::optional<std::string> comment_history;
  std::optional<std::string> comment_history_summary;

  bool operator==(const CommentReply&) const = default;
};

// A list of replies as logs show it: [CommentReply(comment_id=1, repo_name='o/r',
// reply_type='fixed', message='...', requires_code_change=False), ...].
std::string replies_text(const std::vector<CommentReply>& replies);

// One comment of GitHub's answer (REST or `gh api`) as a record of `type`.
// A missing "id", a null text, a value of the wrong kind or a non-object
// raises core::InvalidValueError; an absent text gives "", an absent "user"
// no author; the review fields are read for review comments only.
PRComment comment_from_json(const core::Json& element, const std::string& repo_name, std::string_view type);

// Threads the comments (review comments and issue comments in any order):
// roots sorted by creation time, total_count the number of comments given.
// Comments of any other type count but are not placed.
CommentTree build_comment_tree(const std::vector<PRComment>& comments);

// The latest comment of the thread opened by `comment`: itself without
// replies, else the last of it and its descendants (pre-order) by creation time.
const PRComment& get_last_comment_in_thread(const PRComment& comment);

// The threads whose latest comment is not both written by `my_username`
// (exactly) and holding the automated-reply marker; total_count the number
// of kept threads. The given tree is not changed.
CommentTree filter_threads_without_my_reply(const CommentTree& tree, const std::string& my_username);

// A filter of threads by the account's login (the backends differ in what
// marks a thread as answered).
using OwnReplyFilter = CommentTree (*)(const CommentTree& tree, const std::string& my_username);

// What a backend's fetch_comments answers for its fetched tree: the tree
// itself with INCLUDE_ALL; with FILTER_OWN_REPLIES the tree through
// `filter`, the login asked of `my_username` only then.
CommentTree apply_comment_filter(CommentTree tree, CommentFilterMode mode,
                                 const std::function<std::string()>& my_username,
                                 OwnReplyFilter filter = filter_threads_without_my_reply);

// The tree as text for prompts: the count, then each thread with its
// replies indented, an empty line after each; absent login or time as None.
std::string comment_tree_to_string(const CommentTree& tree);

// The pull request's review comments, then its issue comments, every page,
// threaded. Each list costs a repository and a pull-request lookup first.
// Every failure passes on; no partial tree.
CommentTree get_pr_comments_threaded(const GithubClient& github, const std::string& repo_full_name,
                                     std::int64_t pr_number);

// Posts each reply: in the review thread of the comment it names, else as a
// conversation comment that mentions and quotes the issue comment. A failed
// repository or pull-request lookup passes on; per reply, an unknown id is a
// warning, another failure an error line, and the next reply goes on.
void reply_to_comments(const GithubClient& github, const std::string& repo_name, std::int64_t pr_number,
                       const std::vector<CommentReply>& replies);

// Replies by repository name, names in first-seen order, each list in input
// order; the records are shared, not copied.
using GroupedReplies = data::RepoDict<std::vector<std::shared_ptr<const CommentReply>>>;
GroupedReplies group_replies_by_repo(const std::vector<std::shared_ptr<const CommentReply>>& replies);
std::vector<std::shared_ptr<const CommentReply>> flatten_grouped_replies(const GroupedReplies& grouped);

}  // namespace rirorer::services::git::helper
