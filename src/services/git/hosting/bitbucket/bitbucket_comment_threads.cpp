#include "services/git/hosting/bitbucket/bitbucket_comment_threads.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "support/core/errors.hpp"

namespace rirorer::services::git::helper {

namespace {

// The comment at `at` with the comments that answer it, at every depth.
// Only comments reachable from a root are placed, so replies that answer
// each other in a circle (or a comment answering itself) are left out.
PRComment assemble(const std::vector<PRComment>& comments, const std::vector<std::vector<std::size_t>>& replies_of,
                   std::size_t at) {
  PRComment comment = comments[at];
  for (std::size_t reply : replies_of[at]) comment.replies.push_back(assemble(comments, replies_of, reply));
  return comment;
}

// Whether `candidate` was written after `current`; a time meeting no time
// cannot be ordered.
bool is_later(const PRComment& candidate, const PRComment& current) {
  if (candidate.created_at.has_value() != current.created_at.has_value())
    throw core::InvalidValueError("Cannot order comments " + std::to_string(candidate.id) + " and " +
                                  std::to_string(current.id) + ": only one of them has a creation time");
  return candidate.created_at && *candidate.created_at > *current.created_at;
}

}  // namespace

CommentTree build_threaded_tree(const std::vector<PRComment>& comments) {
  std::unordered_map<std::int64_t, std::size_t> by_id;
  for (std::size_t i = 0; i < comments.size(); ++i) by_id[comments[i].id] = i;
  std::vector<std::vector<std::size_t>> replies_of(comments.size());
  std::vector<std::size_t> roots;
  for (std::size_t i = 0; i < comments.size(); ++i) {
    const std::optional<std::int64_t>& parent = comments[i].in_reply_to_id;
    auto found = parent && *parent != 0 ? by_id.find(*parent) : by_id.end();
    if (found != by_id.end())
      replies_of[found->second].push_back(i);
    else
      roots.push_back(i);
  }
  CommentTree tree;
  for (std::size_t root : roots) tree.root_comments.push_back(assemble(comments, replies_of, root));
  tree.total_count = static_cast<std::int64_t>(comments.size());
  return tree;
}

const PRComment& get_last_in_thread(const PRComment& comment) {
  const PRComment* latest = &comment;
  for (const PRComment& reply : comment.replies) {
    const PRComment& last_of_reply = get_last_in_thread(reply);
    if (is_later(last_of_reply, *latest)) latest = &last_of_reply;
  }
  return *latest;
}

CommentTree filter_my_replies(const CommentTree& tree, const std::string& my_username) {
  auto has_my_automated_reply = [&](const PRComment& root) {
    const PRComment& last = get_last_in_thread(root);
    return last.author_login && *last.author_login == my_username &&
           last.body.find(AUTOMATED_SIGNATURE) != std::string::npos;
  };
  CommentTree kept;
  for (const PRComment& root : tree.root_comments)
    if (!has_my_automated_reply(root)) kept.root_comments.push_back(root);
  kept.total_count = static_cast<std::int64_t>(kept.root_comments.size());
  return kept;
}

}  // namespace rirorer::services::git::helper
