/*
 * Implements how a set of changes is laid over a record, and how records are compared and printed.
 * A change set carries values together with a bit mask of the fields that were named, and the mask
 * decides what is copied.
 */
#include "workflow/builder/create_pull_request/repo_dict.hpp"

#include <ostream>

namespace rirorer::data {

std::string repr(const CommitDescriptionInfo& info) {
  return ReprFields("CommitDescriptionInfo")
      .add("commit_message", info.commit_message)
      .add("description", info.description)
      .str();
}

RepoPullRequestFields RepoPullRequestChanges::apply_to(RepoPullRequestFields base) const {
  // An untouched field of values_ holds its default, so copying without the bit test would wipe
  // the base. After pr_number(nullopt) and comment_replies({}), named_ is 16 | 32 = 48: those two
  // fields are cleared and the other six stay.
  const RepoPullRequestFields& c = values_;
  if (named_ & kBranchName) base.branch_name = c.branch_name;
  if (named_ & kHasCommitToPush) base.has_commit_to_push = c.has_commit_to_push;
  if (named_ & kPrUrl) base.pr_url = c.pr_url;
  if (named_ & kPrTitle) base.pr_title = c.pr_title;
  if (named_ & kPrNumber) base.pr_number = c.pr_number;
  if (named_ & kCommentReplies) base.comment_replies = c.comment_replies;
  if (named_ & kCommitDescriptionInfo) base.commit_description_info = c.commit_description_info;
  if (named_ & kPullRequestData) base.pull_request_data = c.pull_request_data;
  return base;
}

bool RepoPullRequestState::operator==(const RepoPullRequestState& other) const {
  const Fields& a = f_;
  const Fields& b = other.f_;
  return a.branch_name == b.branch_name && a.has_commit_to_push == b.has_commit_to_push && a.pr_url == b.pr_url &&
         a.pr_title == b.pr_title && a.pr_number == b.pr_number && a.comment_replies == b.comment_replies &&
         a.commit_description_info == b.commit_description_info && a.pull_request_data == b.pull_request_data;
}

std::string repr(const RepoPullRequestState& s) {
  // The hosting-service records are only declared in the header, so the text shows a count, such
  // as <2 CommentReply>, and a presence marker instead of contents.
  return ReprFields("RepoPullRequestState")
      .add("branch_name", s.branch_name())
      .add("has_commit_to_push", s.has_commit_to_push())
      .add("pr_url", s.pr_url())
      .add("pr_title", s.pr_title())
      .add("pr_number", s.pr_number())
      .add_text("comment_replies", "<" + std::to_string(s.comment_replies().size()) + " CommentReply>")
      .add("commit_description_info", s.commit_description_info())
      .add_text("pull_request_data", s.pull_request_data() ? "<PullRequestData>" : "None")
      .str();
}

std::ostream& operator<<(std::ostream& os, const RepoPullRequestState& state) { return os << repr(state); }

}  // namespace rirorer::data
