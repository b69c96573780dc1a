// Threads of Bitbucket comments and the filter of our own answered threads.
#include "services/git/hosting/bitbucket/bitbucket_comment_threads.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/core/errors.hpp"
#include "utils/constants.hpp"

namespace rirorer::services::git::helper {
namespace {

using ::testing::ElementsAre;

// Builds a comment whose replies start out empty, so nesting comes from build_threaded_tree or
// from a test that fills replies by hand. The times need not be real dates: the filter cases pass
// labels such as t1 and t2 and expect t2 to count as later.
PRComment comment(std::int64_t id, std::optional<std::int64_t> parent, std::optional<std::string> at,
                  std::optional<std::string> author = "alice", std::string body = "text") {
  return PRComment{.id = id,
                   .repo_name = "ws/app",
                   .type = std::string(ISSUE_COMMENT),
                   .author_login = std::move(author),
                   .body = std::move(body),
                   .created_at = std::move(at),
                   .url = "u",
                   .in_reply_to_id = parent};
}

// The ids of the tree, a thread's replies in brackets: "1[2[3]] 4".
std::string shape(const std::vector<PRComment>& comments) {
  std::string out;
  for (const PRComment& c : comments) {
    // The space goes in only once this level has output, and each recursive call starts with its
    // own empty string, so a bracket never opens with a space.
    out += (out.empty() ? "" : " ") + std::to_string(c.id);
    if (!c.replies.empty()) out += "[" + shape(c.replies) + "]";
  }
  return out;
}

TEST(BitbucketThreads, RepliesHangUnderTheirParentsAtAnyDepthInTheGivenOrder) {
  const std::vector<PRComment> comments = {
      comment(3, 2, "t3"),        // a reply to a reply, listed before both
      comment(1, std::nullopt, "t1"),
      comment(2, 1, "t2"),
      comment(4, 0, "t4"),        // parent id 0: no parent
      comment(5, 99, "t5"),       // its parent was not fetched
      comment(6, 1, "t6"),
      comment(7, 8, "t7"),        // 7 and 8 answer each other: no root reaches them
      comment(8, 7, "t8"),
  };
  // Comment 3 precedes its parent 2, and 2 precedes nothing it needs, so a parent must be found
  // wherever it stands in the list.
  const CommentTree tree = build_threaded_tree(comments);
  // Siblings keep list order, hence 2 before 6 under 1. Comment 5 becomes a root because parent 99
  // is absent, while 7 and 8 each have a parent in the list and so appear nowhere.
  EXPECT_EQ(shape(tree.root_comments), "1[2[3] 6] 4 5");
  // The total covers the whole input, including 7 and 8, which the tree does not show: six
  // comments are reachable, yet the count is 8.
  EXPECT_EQ(tree.total_count, 8);
}

TEST(BitbucketThreads, RepliesToADuplicatedIdHangUnderTheLaterOne) {
  const CommentTree tree =
      build_threaded_tree({comment(1, std::nullopt, "a"), comment(1, std::nullopt, "b"), comment(2, 1, "c")});
  // Both comments with id 1 stay as roots. ASSERT stops the test here on a wrong size, since the
  // lines below index both elements.
  ASSERT_EQ(tree.root_comments.size(), 2u);
  EXPECT_TRUE(tree.root_comments[0].replies.empty());
  EXPECT_EQ(shape(tree.root_comments[1].replies), "2");
}

TEST(BitbucketThreads, TheLatestCommentWinsOnlyWhenStrictlyLater) {
  PRComment root = comment(1, std::nullopt, "2024-05-01T10:00");
  PRComment same_time = comment(2, 1, "2024-05-01T10:00");
  PRComment deep = comment(3, 2, "2024-05-01T12:00");
  PRComment tie_later_branch = comment(4, 1, "2024-05-01T12:00");
  // Replies are held by value, so deep has to be attached before same_time is copied into root;
  // attached afterwards, it would be missing from root's copy.
  same_time.replies = {deep};
  root.replies = {same_time, tie_later_branch};
  // Comments 3 and 4 share 12:00. The branch of 2 is listed first and already yields 3, and 4 is
  // not strictly later, so 3 stays.
  EXPECT_EQ(get_last_in_thread(root).id, 3) << "the earlier reply's thread wins the tie";
  EXPECT_EQ(get_last_in_thread(same_time).id, 3);
  root.replies = {comment(5, 1, "2024-05-01T10:00")};
  EXPECT_EQ(get_last_in_thread(root).id, 1) << "a comment over its reply of the same time";
  // A missing time on a reply raises an error instead of being ranked as earliest or latest.
  root.replies = {comment(6, 1, std::nullopt)};
  EXPECT_THROW(get_last_in_thread(root), core::InvalidValueError);
}

struct ThreadFilterCase {
  std::string name;
  std::vector<PRComment> comments;  // threaded before filtering
  bool kept;
};

class BitbucketOwnReplyFilterTest : public ::testing::TestWithParam<ThreadFilterCase> {};

// Each case must form exactly one thread, because the expectations below allow only one root or
// none.
TEST_P(BitbucketOwnReplyFilterTest, DropsAThreadOnlyWhenItsLatestCommentIsOurSignedOne) {
  const CommentTree threads = build_threaded_tree(GetParam().comments);
  const CommentTree filtered = filter_my_replies(threads, "bot");
  EXPECT_EQ(filtered.root_comments.size(), GetParam().kept ? 1u : 0u);
  // After filtering, the total counts threads, not comments: a kept thread of a root and one reply
  // gives 1, whereas build_threaded_tree would count 2.
  EXPECT_EQ(filtered.total_count, GetParam().kept ? 1 : 0);
  EXPECT_EQ(threads.root_comments.size(), 1u) << "the given tree stays as it was";
}

// The signature follows other text here, so it has to be recognised inside a longer body.
const std::string kSigned = "Fixed.\n\n_Automated by Quorvelta RiroRer_";

// A thread is dropped when its latest comment has both our exact login and the signature. The kept
// cases each break one of these: another letter case in the login ("Bot" against "bot"), no
// author, no accepted signature, or a later answer from someone else. The case names become test
// names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Threads, BitbucketOwnReplyFilterTest,
    ::testing::Values(
        ThreadFilterCase{"OurSignedReplyIsLatest",
                   {comment(1, std::nullopt, "t1", "alice"), comment(2, 1, "t2", "bot", kSigned)}, false},
        ThreadFilterCase{"OurSignedRootAlone", {comment(1, std::nullopt, "t1", "bot", kSigned)}, false},
        ThreadFilterCase{"OurReplyWithoutSignature",
                   {comment(1, std::nullopt, "t1", "alice"), comment(2, 1, "t2", "bot", "Fixed.")}, true},
        ThreadFilterCase{"SignatureInAnotherLetterCase",
                   {comment(1, std::nullopt, "t1", "alice"),
                    comment(2, 1, "t2", "bot", "automated by quorvelta rirorer")},
                   true},
        ThreadFilterCase{"OnlyTheWorkflowsReplyMarker",
                   {comment(1, std::nullopt, "t1", "alice"),
                    comment(2, 1, "t2", "bot", std::string(utils::AUTOMATED_BY_QUORVELTA_RIRORER))},
                   true},
        ThreadFilterCase{"SignedByAnotherAuthor",
                   {comment(1, std::nullopt, "t1", "alice"), comment(2, 1, "t2", "Bot", kSigned)}, true},
        ThreadFilterCase{"OurSignedRootAnsweredByOthers",
                   {comment(1, std::nullopt, "t1", "bot", kSigned), comment(2, 1, "t2", "alice")}, true},
        ThreadFilterCase{"LatestWithoutAuthor",
                   {comment(1, std::nullopt, "t1", "alice"), comment(2, 1, "t2", std::nullopt, kSigned)}, true}),
    [](const auto& info) { return info.param.name; });

TEST(BitbucketThreads, AnEmptyListGivesAnEmptyTreeFilteredOrNot) {
  const CommentTree tree = build_threaded_tree({});
  // Comparing with a default tree checks the total as well as the roots.
  EXPECT_EQ(tree, CommentTree{});
  EXPECT_EQ(filter_my_replies(tree, "bot"), CommentTree{});
}

}  // namespace
}  // namespace rirorer::services::git::helper
