#pragma once
// The comment threads of a Bitbucket pull request, built from the comments
// as Bitbucket lists them, and the filter that leaves out the threads the
// worker has already answered. Nothing here sends a request or logs.
//
// Threads: a comment whose in_reply_to_id (present and not 0) names a
// listed comment hangs under it, at any depth, even when it is listed
// before its parent; every other comment opens a thread. When two comments
// share an id, replies hang under the later one. Nothing is sorted: roots
// and replies keep the given order.
//
// The latest comment of a thread is decided by created_at compared as text;
// on equal times the earlier candidate stays (a comment over its replies, an
// earlier reply's thread over a later one). A thread where a comment with a
// time meets one without cannot be ordered: core::InvalidValueError.
#include <string>
#include <string_view>
#include <vector>

#include "services/git/helper/github_comments_api_handler.hpp"

namespace rirorer::services::git::helper {

// The signature that marks a reply of our own on Bitbucket. Only this text
// counts; the reply marker the workflow puts into its messages does not.
inline constexpr std::string_view AUTOMATED_SIGNATURE = "Automated by Quorvelta RiroRer";

// The comments as threads; total_count the number of comments given.
CommentTree build_threaded_tree(const std::vector<PRComment>& comments);

// The latest comment of the thread opened by `comment` (itself included).
const PRComment& get_last_in_thread(const PRComment& comment);

// The threads whose latest comment is not both written by `my_username`
// (exactly) and holding AUTOMATED_SIGNATURE (letter case kept); total_count
// the number of kept threads. The given tree is not changed.
CommentTree filter_my_replies(const CommentTree& tree, const std::string& my_username);

}  // namespace rirorer::services::git::helper
