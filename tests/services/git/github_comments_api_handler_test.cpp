// Comment threads: threading, the own-reply filter, the text rendering,
// merging, grouping, and the replies posted over GitHub's REST API.
#include "services/git/helper/github_comments_api_handler.hpp"

#include <ostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/git/hosting/github/github_client.hpp"
#include "support/core/json_value.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/fake_github.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::services::git::helper {
namespace {

using Json = core::Json;
using rirorer::testing::FakeGithub;
using rirorer::testing::FakeReply;
using rirorer::testing::LogCapture;
using rirorer::testing::LoggedLine;
using ::testing::ElementsAre;

// The filter cases put this both at the start of a body and after other text; it counts in either
// place, but only together with the right login.
const std::string kMarker = "**Automated Reply from quorvelta RiroRer AI Agent**\n\n";

// Times such as "t1" and "t2" are not dates. The tests need them only to sort as text, and an
// absent one stands for an undated comment.
PRComment review(std::int64_t id, std::optional<std::string> login, std::optional<std::string> at,
                 std::optional<std::int64_t> parent = std::nullopt, std::string body = "text") {
  return PRComment{.id = id, .repo_name = "o/r", .type = std::string(REVIEW_COMMENT), .author_login = std::move(login),
                   .body = std::move(body), .created_at = std::move(at), .updated_at = std::nullopt,
                   .url = "u", .path = "src/a.py", .in_reply_to_id = parent};
}

// Has no path and no parent id, so the only thing that can attach one issue comment to another is
// an @mention in the body.
PRComment issue(std::int64_t id, std::optional<std::string> login, std::optional<std::string> at, std::string body) {
  return PRComment{.id = id, .repo_name = "o/r", .type = std::string(ISSUE_COMMENT), .author_login = std::move(login),
                   .body = std::move(body), .created_at = std::move(at), .updated_at = std::nullopt, .url = "u"};
}

// The tree's shape: "id(reply, reply(...))" per root, in order.
std::string shape(const PRComment& comment) {
  // Recurses through the replies: a comment without any is just its id, and comment 1 with replies
  // 2 and 3 becomes "1(2 3)".
  std::string out = std::to_string(comment.id);
  if (comment.replies.empty()) return out;
  out += "(";
  for (std::size_t i = 0; i < comment.replies.size(); ++i) out += (i ? " " : "") + shape(comment.replies[i]);
  return out + ")";
}
// Adds the tree's own count after the roots. An empty tree therefore gives " #0", with the leading
// space that the first case expects.
std::string shape(const CommentTree& tree) {
  std::string out;
  for (const PRComment& root : tree.root_comments) out += (out.empty() ? "" : " ") + shape(root);
  return out + " #" + std::to_string(tree.total_count);
}

struct ThreadCase {
  std::string name;
  std::vector<PRComment> comments;
  std::string shape;
};
// GoogleTest finds this by argument lookup and prints the case's name on a failure instead of the
// bytes of the struct.
void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }

class ThreadingTest : public ::testing::TestWithParam<ThreadCase> {};

// Nesting, order and count are all in the one string, so a comment that is lost, doubled or
// misplaced changes it.
TEST_P(ThreadingTest, PlacesEveryCommentOnce) { EXPECT_EQ(shape(build_comment_tree(GetParam().comments)), GetParam().shape); }

// Roots are ordered by time, not by input: with parents 99 (absent) and 0, comments 5 at t2 and 6
// at t1 both become roots and give "6 5". Mentions ignore case and go to the oldest earlier issue
// comment whose login begins the mentioned text, so "@alice ok" attaches to the older "al" and not
// to "alice". An undated comment sorts first, which leaves it nothing earlier to attach to even
// when it mentions someone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadingTest,
    ::testing::Values(
        ThreadCase{"no_comments", {}, " #0"},
        ThreadCase{"review_thread_of_three", {review(1, "a", "t1"), review(2, "b", "t2", 1), review(3, "c", "t3", 1)},
                   "1(2 3) #3"},
        ThreadCase{"reply_before_its_parent", {review(2, "b", "t2", 1), review(1, "a", "t1")}, "1(2) #2"},
        ThreadCase{"missing_parent_and_parent_zero_are_roots", {review(5, "a", "t2", 99), review(6, "a", "t1", 0)},
                   "6 5 #2"},
        ThreadCase{"mention_goes_to_the_older_of_two",
                   {issue(1, "alice", "t1", "x"), issue(2, "alice", "t2", "y"), issue(3, "bob", "t3", "Thanks @Alice!")},
                   "1(3) 2 #3"},
        ThreadCase{"shorter_login_that_starts_the_mention_wins_when_older",
                   {issue(1, "al", "t1", "x"), issue(2, "alice", "t2", "y"), issue(3, "bob", "t3", "@alice ok")},
                   "1(3) 2 #3"},
        ThreadCase{"mention_of_a_review_author_attaches_nothing",
                   {review(1, "rita", "t1"), issue(2, "bob", "t2", "@rita agreed")}, "1 2 #2"},
        ThreadCase{"issue_threads_nest_deeper",
                   {issue(1, "a", "t1", "x"), issue(2, "b", "t2", "@a yes"), issue(3, "c", "t3", "@b no")},
                   "1(2(3)) #3"},
        ThreadCase{"undated_comments_come_first",
                   {issue(1, "a", "t1", "x"), issue(2, "b", std::nullopt, "@a early")}, "2 1 #2"}),
    [](const auto& info) { return info.param.name; });

TEST(CommentTree, RendersTheWorkedExampleByteForByte) {
  PRComment first = review(101, "alice", "2024-05-01T10:00:00+00:00", std::nullopt, "Please rename\nthis variable.");
  first.path = "docs/setup.md";
  PRComment answer = review(102, "bob", "2024-05-01T11:00:00+00:00", 101, "Done.");
  answer.path = "docs/setup.md";
  first.replies.push_back(answer);
  // The tree is put together by hand, so the 3 is given rather than counted: comments 101, 102 and
  // 201.
  const CommentTree tree{{first, issue(201, "carol", "2024-05-02T09:00:00+00:00", "Looks good overall.")}, 3};
  // Each level is indented by two more spaces, a line break in a body becomes a space, and one
  // blank line closes each root's thread, not each comment.
  EXPECT_EQ(comment_tree_to_string(tree),
            "Total comments: 3\n"
            "==================================================\n"
            "● [review_comment] ID:101 alice (2024-05-01T10:00:00+00:00)\n"
            "   📁 docs/setup.md\n"
            "   💬 Please rename this variable.\n"
            "  ├─ [review_comment] ID:102 bob (2024-05-01T11:00:00+00:00)\n"
            "     📁 docs/setup.md\n"
            "     💬 Done.\n"
            "\n"
            "● [issue_comment] ID:201 carol (2024-05-02T09:00:00+00:00)\n"
            "   💬 Looks good overall.\n"
            "\n");
}

TEST(CommentTree, RendersDeepRepliesAbsentValuesAndCarriageReturns) {
  // Only the "\n" turns into a space, so "a\r\nb" keeps its carriage return and prints as "a\r b".
  // An absent author or time prints as None, an empty body still gets its line, and an issue
  // comment has no path line.
  PRComment root = issue(1, std::nullopt, std::nullopt, "a\r\nb");
  PRComment child = issue(2, "b", "t2", "");
  child.replies.push_back(issue(3, "c", "t3", "deep"));
  root.replies.push_back(child);
  EXPECT_EQ(comment_tree_to_string(CommentTree{{root}, 3}),
            "Total comments: 3\n==================================================\n"
            "● [issue_comment] ID:1 None (None)\n   💬 a\r b\n"
            "  ├─ [issue_comment] ID:2 b (t2)\n     💬 \n"
            "    ├─ [issue_comment] ID:3 c (t3)\n       💬 deep\n\n");
  // With no roots there is the header alone, without a closing blank line.
  EXPECT_EQ(comment_tree_to_string(CommentTree{}), "Total comments: 0\n==================================================\n");
}

// `kept` says whether `thread` survives the filter for the login "bot".
struct FilterCase {
  std::string name;
  PRComment thread;
  bool kept;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// The root is alice's at t1, so a `last` dated t2 is the newest comment, the one the filter judges
// the thread by.
PRComment thread_ending_with(PRComment last) {
  PRComment root = review(1, "alice", "t1");
  root.replies.push_back(std::move(last));
  return root;
}

class OwnReplyFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(OwnReplyFilterTest, KeepsThreadsThatStillWait) {
  // The second root, by zed, always survives, so the result has two roots when the thread is kept
  // and one when it is dropped. The count of 7 fits neither, which shows whether the filter works
  // out its own.
  const CommentTree tree{{GetParam().thread, review(9, "zed", "t0")}, 7};
  const CommentTree filtered = filter_threads_without_my_reply(tree, "bot");
  EXPECT_EQ(filtered.root_comments.size(), GetParam().kept ? 2u : 1u);
  // After filtering, the count is of threads, not comments: a kept thread of two comments beside
  // zed's gives 2, not 3.
  EXPECT_EQ(filtered.total_count, static_cast<std::int64_t>(filtered.root_comments.size()));
  // The filter returns a new tree and leaves its input as it was.
  EXPECT_EQ(tree.total_count, 7);
}

// A thread is dropped only when its newest comment has exactly the login "bot" and also holds the
// marker. One of the two is not enough: "Bot" with the marker, "bot" without it, and carol quoting
// it all keep the thread waiting.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnReplyFilterTest,
    ::testing::Values(
        FilterCase{"own_marked_reply_last", thread_ending_with(review(2, "bot", "t2", 1, kMarker + "Done")), false},
        FilterCase{"own_marked_single_comment", review(2, "bot", "t2", std::nullopt, "x " + kMarker), false},
        FilterCase{"own_login_without_marker", thread_ending_with(review(2, "bot", "t2", 1, "Done")), true},
        FilterCase{"marker_quoted_by_someone_else", thread_ending_with(review(2, "carol", "t2", 1, kMarker)), true},
        FilterCase{"login_differs_in_case", thread_ending_with(review(2, "Bot", "t2", 1, kMarker)), true},
        FilterCase{"reviewer_wrote_after_us", [] {
                     PRComment root = thread_ending_with(review(2, "bot", "t2", 1, kMarker));
                     // Alice's comment at t3 is newer than the marked reply at t2, so the thread
                     // counts as unanswered again.
                     root.replies.push_back(review(3, "alice", "t3", 1, "Not yet"));
                     return root;
                   }(), true},
        FilterCase{"author_absent", thread_ending_with(review(2, std::nullopt, "t2", 1, kMarker)), true}),
    [](const auto& info) { return info.param.name; });

TEST(CommentTree, LatestCommentPrefersTheLaterOfEqualTimes) {
  PRComment root = review(1, "a", "t1");
  // Root and reply share the time "t1". The reply comes later in the thread and wins the tie.
  root.replies.push_back(review(2, "b", "t1", 1));
  EXPECT_EQ(get_last_comment_in_thread(root).id, 2);
  // A lone comment without a time is still returned.
  EXPECT_EQ(get_last_comment_in_thread(review(5, "a", std::nullopt)).id, 5);
}

TEST(CommentTree, AddingRootsCountsTheirThreadsAndFlattensInPreOrder) {
  CommentTree tree;
  PRComment thread = review(1, "a", "t1");
  thread.replies = {review(2, "b", "t2", 1), review(3, "c", "t3", 1)};
  // Each root adds itself and its replies to the count: 1 + 2 for the thread and 1 for the issue
  // comment make 4, while only two roots are added.
  tree.add_root_comments({thread, issue(4, "d", "t4", "x")});
  EXPECT_EQ(tree.root_comments.size(), 2u);
  EXPECT_EQ(tree.total_count, 4);
  std::vector<std::int64_t> ids;
  for (const PRComment& comment : tree.all_comments_flat()) ids.push_back(comment.id);
  EXPECT_THAT(ids, ElementsAre(1, 2, 3, 4));
}

TEST(CommentFilter, IncludeAllNeverAsksForTheLogin) {
  const CommentTree tree{{review(1, "bot", "t1", std::nullopt, kMarker)}, 1};
  bool asked = false;
  // The login comes from a callback so that it is fetched only when needed. The lambda's comma
  // expression sets `asked` and then returns the name, so any call leaves a trace.
  EXPECT_EQ(apply_comment_filter(tree, CommentFilterMode::INCLUDE_ALL, [&] { return asked = true, std::string("bot"); }),
            tree);
  EXPECT_FALSE(asked);
  EXPECT_EQ(apply_comment_filter(tree, CommentFilterMode::FILTER_OWN_REPLIES, [] { return std::string("bot"); }).total_count,
            0);
  EXPECT_EQ(core::to_text(CommentFilterMode::FILTER_OWN_REPLIES), "filter_own_replies");
  EXPECT_EQ(core::to_text(CommentFilterMode::INCLUDE_ALL), "include_all");
}

TEST(GroupedReplies, GroupByRepositoryInFirstSeenOrderAndFlattenBack) {
  // Shared pointers compare by address, so the expectations below hold only if grouping passes on
  // the same objects and not equal copies.
  auto reply = [](std::int64_t id, const char* repo) {
    return std::make_shared<const CommentReply>(CommentReply{.comment_id = id, .repo_name = repo});
  };
  const auto first = reply(1, "A"), second = reply(2, "B"), third = reply(3, "A");
  const GroupedReplies grouped = group_replies_by_repo({first, second, third});
  EXPECT_EQ(grouped.names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(grouped.at("A"), (std::vector<std::shared_ptr<const CommentReply>>{first, third}));
  // Flattening goes repository by repository, so the input order is not restored: replies 1, 2, 3
  // for A, B, A come back as 1, 3, 2.
  EXPECT_EQ(flatten_grouped_replies(grouped), (std::vector<std::shared_ptr<const CommentReply>>{first, third, second}));
  EXPECT_TRUE(group_replies_by_repo({}).empty());
}

TEST(CommentRecords, GithubEntriesMapByTheirKeys) {
  // For an issue comment, the path and the parent id in the entry are ignored. A null user gives
  // an absent login, and a missing body or address gives an empty string.
  const PRComment comment = comment_from_json(
      Json{{"id", 5}, {"user", nullptr}, {"created_at", "t"}, {"path", "a.py"}, {"in_reply_to_id", 4}}, "o/r",
      ISSUE_COMMENT);
  EXPECT_EQ(comment, (PRComment{.id = 5, .repo_name = "o/r", .type = "issue_comment", .author_login = std::nullopt,
                                .body = "", .created_at = "t", .updated_at = std::nullopt, .url = ""}));
  // The same parent id is kept for a review comment, and a user object without a login is
  // accepted.
  EXPECT_EQ(comment_from_json(Json{{"id", 5}, {"user", Json::object()}, {"in_reply_to_id", 4}}, "o/r", REVIEW_COMMENT)
                .in_reply_to_id,
            4);
  // Absent and null differ: an entry without a body is fine, one whose body is null is refused. So
  // are a missing id, an id given as text, a null address and an entry that is no object.
  for (const Json& bad : {Json{{"body", "x"}}, Json{{"id", 5}, {"body", nullptr}}, Json{{"id", "5"}},
                          Json{{"id", 5}, {"html_url", nullptr}}, Json::array()})
    EXPECT_THROW(comment_from_json(bad, "o/r", REVIEW_COMMENT), core::InvalidValueError) << bad.dump();
}

// ---- replies over REST ------------------------------------------------------------------------

class RepliesTest : public ::testing::Test {
 protected:
  // Review comments come in two pages, 11 on the first and 12 and 30 on the second. Id 30 is also
  // in the issue list, to tell which list wins, and a reply to 12 is refused with a 422.
  void SetUp() override {
    github_.repository("o/r", 7);
    github_.pages("/repos/o/r/pulls/7/comments",
                  {Json::array({{{"id", 11}, {"path", "a.py"}, {"position", 4}, {"body", "x"}}}),
                   Json::array({{{"id", 12}, {"path", "b.py"}, {"position", nullptr}}, {{"id", 30}}})});
    github_.pages("/repos/o/r/issues/7/comments",
                  {Json::array({{{"id", 30}, {"user", {{"login", "carol"}}}, {"body", "x"}},
                                {{"id", 31}, {"user", {{"login", "carol"}}}, {"body", "line one\nline two"}}})});
    github_.on("POST", "/repos/o/r/pulls/7/comments/11/replies", {FakeReply::json(201, Json::object())});
    github_.on("POST", "/repos/o/r/pulls/7/comments/30/replies", {FakeReply::json(201, Json::object())});
    github_.on("POST", "/repos/o/r/pulls/7/comments/12/replies", {FakeGithub::error(422, "Thread is locked")});
    github_.on("POST", "/repos/o/r/issues/7/comments", {FakeReply::json(201, Json::object())});
  }
  void reply(const std::vector<CommentReply>& replies) {
    // Uses the real curl client against the fake's address, so requests pass through actual HTTP.
    reply_to_comments(GithubClient(std::make_shared<http::CurlHttpClient>(), github_.base_url(), "tok-abcdef"), "o/r",
                      7, replies);
  }
  static CommentReply to(std::int64_t id, std::string message) {
    // The record names "other/repo" while the tests expect requests under "o/r": the repository
    // comes from the argument of reply_to_comments, not from the reply.
    return CommentReply{.comment_id = id, .repo_name = "other/repo", .reply_type = "fix_implemented",
                        .message = std::move(message)};
  }

  FakeGithub github_;
  LogCapture log_{"rirorer.services.git", logging::TRACE};
};

TEST_F(RepliesTest, AnswersInTheReviewThreadOrQuotesInTheConversation) {
  // Id 11 matches on the first review page, which is one read. Id 31 is on neither, so both pages
  // are read before the issue list is tried, making the three reads counted at the end.
  reply({to(11, kMarker + "Renamed."), to(31, "Agreed.")});
  EXPECT_EQ(github_.requests("POST", "/repos/o/r/pulls/7/comments/11/replies").at(0).json(),
            (Json{{"body", kMarker + "Renamed."}}));
  // The issue conversation has no threads to answer in, so the reply names the author and puts ">
  // " before each quoted line. The review reply above is sent unchanged.
  EXPECT_EQ(github_.requests("POST", "/repos/o/r/issues/7/comments").at(0).json(),
            (Json{{"body", "@carol\n\n> line one\n> line two\n\nAgreed."}}));
  EXPECT_THAT(log_.logged_lines(),
              ElementsAre(LoggedLine{logging::DEBUG_UI, "Found review comment 11"},
                          LoggedLine{logging::DEBUG_UI, "Comment is a review comment on file a.py at line 4"},
                          LoggedLine{logging::DEBUG_UI, "Replied to comment 11"},
                          LoggedLine{logging::DEBUG_UI, "Found issue comment 31"},
                          LoggedLine{logging::DEBUG_UI,
                                     "Replying to issue comment 31 with body: @carol\n\n> line one\n> line two\n\nAgreed."},
                          LoggedLine{logging::DEBUG_UI, "Replied to comment 31"}));
  // The review list was read only up to its match.
  EXPECT_EQ(github_.requests("GET", "/repos/o/r/pulls/7/comments").size(), 3u);
}

TEST_F(RepliesTest, TheReviewCommentWinsAnUnknownIdIsSkippedAndARefusalDoesNotStopTheRest) {
  // Id 30 is in both lists and the review list is searched first, so nothing is posted to the
  // conversation. 99 is in neither and only logs a warning; 12 is refused and logs an error, yet
  // 11 after it still gets its answer.
  reply({to(30, "a"), to(99, "b"), to(12, "c"), to(11, "d")});
  EXPECT_EQ(github_.requests("POST", "/repos/o/r/pulls/7/comments/30/replies").size(), 1u);
  EXPECT_TRUE(github_.requests("POST", "/repos/o/r/issues/7/comments").empty());
  EXPECT_EQ(github_.requests("POST", "/repos/o/r/pulls/7/comments/11/replies").size(), 1u);
  EXPECT_THAT(log_.messages(logging::WARNING), ElementsAre("Comment 99 not found"));
  EXPECT_THAT(log_.messages(logging::ERROR), ElementsAre("Failed to reply to comment 12: 422 Thread is locked"));
}

TEST_F(RepliesTest, TheRepositoryAndPullRequestAreLookedUpEvenForNoReplies) {
  reply({});
  // One request for the repository and one for the pull request; no comment list is read.
  EXPECT_THAT(github_.requests().size(), 2u);
  github_.on("GET", "/repos/o/r/pulls/7", {FakeGithub::error(404, "Not Found")});
  // A failed lookup reaches the caller as an exception, unlike a refused reply, which is only
  // logged.
  EXPECT_THROW(reply({to(11, "x")}), GithubApiError);
}

}  // namespace
}  // namespace rirorer::services::git::helper
