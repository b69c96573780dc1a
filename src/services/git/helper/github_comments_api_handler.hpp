#pragma once
// Review-comment records of pull requests.
//
// Minimal for now: only what the workflow's context record reads of a
// comment tree. The comment records themselves (PRComment, CommentReply),
// the thread list of the tree and the operations on them join here with
// the hosting clients.
#include <cstdint>

namespace rirorer::services::git::helper {

struct PRComment;
struct CommentReply;

// The review-comment threads of a task's pull requests.
struct CommentTree {
  // Number of comments in the tree, replies included.
  std::int64_t total_count = 0;
};

}  // namespace rirorer::services::git::helper
