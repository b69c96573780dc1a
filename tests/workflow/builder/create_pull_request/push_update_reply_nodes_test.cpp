// The follow-up road: push the work branches, rewrite the existing pull
// requests, post the review replies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/git/helper/github_comments_api_handler.hpp"
#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/customer_project_manager/project_test_support.hpp"
#include "workflow/builder/create_pull_request/push_branch_node.hpp"
#include "workflow/builder/create_pull_request/reply_comments_node.hpp"
#include "workflow/builder/create_pull_request/update_pull_request_node.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"

namespace rirorer::workflow::builder {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using data::RepoPullRequestState;
using rirorer::testing::LogCapture;
using services::git::helper::CommentReply;
using state::GitPRState;

// The push, update and reply nodes log under this one name, so a capture on it sees whichever of
// them a test runs.
constexpr const char* kPushUpdateReplyNodesLogger = "rirorer.workflow.builder.create_pull_request";

// Projects "team/api" and "team/web" over recording git services and
// hosting clients, with commit phases that route git into a container.
struct TwoProjects {
  customer_project_manager::testing::ProjectParts api;
  customer_project_manager::testing::ProjectParts web;
  // Kept because the expected git calls contain the folder; it is read from the project's own
  // repository instead of being put together here.
  std::string api_dir;
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> manager;

  // With false the manager knows only "team/api", so a record for another repository has no
  // project behind it. The web recorders still exist and simply stay empty.
  explicit TwoProjects(bool with_web = true) {
    std::vector<customer_project_manager::CustomerProjectPtr> projects{api.project("team/api")};
    if (with_web) projects.push_back(web.project("team/web", false));
    api_dir = projects.front()->repo()->repo_local_dir;
    manager = std::make_shared<customer_project_manager::CustomerProjectsManager>(api.dir.str(), projects,
                                                                                  projects.front());
  }
  // Lists the calls of "team/api" first and those of "team/web" after them, whatever the order in
  // time. It shows the order within a project, not between the two.
  std::vector<std::string> hosting_calls() const {
    std::vector<std::string> out = api.api->calls;
    out.insert(out.end(), web.api->calls.begin(), web.api->calls.end());
    return out;
  }
};

GitPRState with_repos(state::RepoPullRequestDict repos) {
  GitPRState state;
  state.repos_pull_request = std::move(repos);
  return state;
}

// ---- push ----

TEST(PushBranchNode, PushesOnlyBranchesWithACommitInsideTheCommitPhase) {
  TwoProjects projects;
  const GitPRState state =
      with_repos({{"team/api", RepoPullRequestState({.branch_name = "fix-1", .has_commit_to_push = true})},
                  {"team/web", RepoPullRequestState({.branch_name = "fix-2", .has_commit_to_push = false})}});
  LogCapture log(kPushUpdateReplyNodesLogger, logging::TRACE);
  // The node returns the state unchanged; has_commit_to_push is not cleared by a push.
  EXPECT_EQ(PushBranchNode(projects.manager).invoke(state), state);
  // After the push the local copy is reset to the pushed branch on origin. For "team/web", which
  // has no commit to push, git is not called at all, not even for the reset.
  EXPECT_THAT(projects.api.git->calls, ElementsAre("push_branch(" + projects.api_dir + ", fix-1, origin)",
                                                   "reset_to_origin_main(" + projects.api_dir + ", origin, fix-1)"));
  EXPECT_TRUE(projects.web.git->calls.empty());
  EXPECT_THAT(log.messages(logging::DEBUG_UI), ElementsAre("Pushing branch fix-1 for team/api"));
  // Git must be routed back out of the container once the node is done, or later steps would run
  // git in the wrong place.
  EXPECT_FALSE(projects.api.switchable->is_container_git());
}

// The failure leaves the node as an exception, but the phase still closes on the way out: the
// reset is the last git call and git is no longer routed into the container.
TEST(PushBranchNode, AFailedPushClosesItsPhaseAndStopsTheNode) {
  TwoProjects projects;
  projects.api.git->failures["push_branch"] = "rejected";
  const GitPRState state =
      with_repos({{"team/api", RepoPullRequestState({.branch_name = "fix-1", .has_commit_to_push = true})},
                  {"team/web", RepoPullRequestState({.branch_name = "fix-1", .has_commit_to_push = true})}});
  EXPECT_THROW(PushBranchNode(projects.manager).invoke(state), std::runtime_error);
  EXPECT_FALSE(projects.api.switchable->is_container_git());
  EXPECT_EQ(projects.api.git->calls.back(), "reset_to_origin_main(" + projects.api_dir + ", origin, fix-1)");
  // "team/web" has a commit to push as well, so its empty call list shows that the node stopped at
  // the first failure and did not merely skip it.
  EXPECT_TRUE(projects.web.git->calls.empty());
}

// ---- update ----

struct UpdateCase {
  std::string name;
  RepoPullRequestState record;
  std::optional<state::RirorerExecutionResult> result;
  std::string failing;  // hosting operation that fails, or ""
  // The number the record should hold afterwards. It stays nullopt if no number can be read from
  // the URL or if the update fails.
  std::optional<std::int64_t> number_after;
  std::vector<std::string> calls;  // of the hosting client, the body left out
  std::vector<std::string> warnings;
};
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdatePullRequestNodeTable : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdatePullRequestNodeTable, RewritesTheBodyAndRecordsTheNumber) {
  const UpdateCase& c = GetParam();
  TwoProjects projects;
  if (!c.failing.empty()) projects.api.api->failures[c.failing] = "502 Bad Gateway";
  // "team/web" has a number but no URL. It is in the state to show that a record without a URL
  // passes through the node as it is.
  GitPRState state = with_repos({{"team/api", c.record}, {"team/web", RepoPullRequestState({.pr_number = 9})}});
  auto task = std::make_shared<data::RirorerTask>();
  task->settings.emplace();
  // Different labels for the two results, so the calls reveal which result was used and which list
  // was treated as the opposite one.
  task->settings->pullRequestLabelsOnCompleted = std::vector<std::string>{"done"};
  task->settings->pullRequestLabelsOnIncomplete = std::vector<std::string>{"wip"};
  state.rirorer_task = task;
  if (c.result) state.rirorer_execution_result = *c.result;
  LogCapture log(kPushUpdateReplyNodesLogger, logging::TRACE);
  const GitPRState update = UpdatePullRequestNode(projects.manager).invoke(state);
  ASSERT_EQ(update.repos_pull_request->names(), (std::vector<std::string>{"team/api", "team/web"}));
  // Compares whole records, so a change to another field would fail too. With stored number 7 and
  // expected number 7 the record must come back as it was; otherwise only pr_number may differ.
  EXPECT_EQ(update.repos_pull_request->at("team/api"),
            c.number_after == c.record.pr_number() ? c.record
                                                   : c.record.with_update(RepoPullRequestState::Changes().pr_number(
                                                         c.number_after)));
  std::vector<std::string> calls;
  // Cuts a call where the body starts, so "update_pull_request(team/api, 42, ## Changes..."
  // becomes "update_pull_request(team/api, 42". Label calls contain no ", ##"; find then returns
  // npos and substr keeps the whole text.
  for (const std::string& call : projects.api.api->calls) calls.push_back(call.substr(0, call.find(", ##")));
  EXPECT_EQ(calls, c.calls);
  EXPECT_EQ(log.messages(logging::WARN_UI), c.warnings);
  EXPECT_EQ(update.repos_pull_request->at("team/web"), RepoPullRequestState({.pr_number = 9}))
      << "no URL: untouched";
}

const std::string kPull42 = "https://github.com/team/api/pull/42";
using R = state::RirorerExecutionResult;

// A stored number is used without reading the URL, which is why 7 works with a URL that holds no
// number. Without a result the body is still rewritten but no label call is made. A failed update
// skips the labels and leaves the number unset, so the record does not claim an update that never
// happened.
INSTANTIATE_TEST_SUITE_P(
    UpdatePullRequestNode, UpdatePullRequestNodeTable,
    ::testing::Values(
        UpdateCase{"NumberFromThePullPath", RepoPullRequestState({.pr_url = kPull42}), R::EXECUTION_INCOMPLETE, "", 42,
                   {"update_pull_request(team/api, 42", "remove_labels(team/api, 42, [done])",
                    "add_labels(team/api, 42, [wip])"},
                   {}},
        UpdateCase{"NumberFromThePullRequestsPath",
                   RepoPullRequestState({.pr_url = "https://bitbucket.org/team/api/pull-requests/42"}), std::nullopt,
                   "", 42, {"update_pull_request(team/api, 42"}, {}},
        UpdateCase{"StoredNumberWins", RepoPullRequestState({.pr_url = "https://example/x", .pr_number = 7}),
                   std::nullopt, "", 7, {"update_pull_request(team/api, 7"}, {}},
        UpdateCase{"UnparsableUrl", RepoPullRequestState({.pr_url = "https://example/x"}), R::EXECUTION_COMPLETED, "",
                   std::nullopt, {}, {"Could not extract PR number for team/api from URL: https://example/x"}},
        UpdateCase{"FailedUpdateAppliesNoLabels", RepoPullRequestState({.pr_url = kPull42}), R::EXECUTION_COMPLETED,
                   "update_pull_request", std::nullopt, {"update_pull_request(team/api, 42"},
                   {"Failed to update PR #42 for team/api: 502 Bad Gateway"}}),
    [](const auto& info) { return info.param.name; });

// Unlike a failed push, a failed update does not throw: the first record keeps its missing number
// and the loop goes on to "team/web", whose number 5 comes from its URL.
TEST(UpdatePullRequestNode, AFailedRepositoryLeavesTheOthersUpdated) {
  TwoProjects projects;
  projects.api.api->failures["update_pull_request"] = "timed out";
  const GitPRState state = with_repos({{"team/api", RepoPullRequestState({.pr_url = kPull42})},
                                       {"team/web", RepoPullRequestState({.pr_url = "https://github.com/team/web/pull/5"})}});
  const GitPRState update = UpdatePullRequestNode(projects.manager).invoke(state);
  EXPECT_EQ(update.repos_pull_request->at("team/api").pr_number(), std::nullopt);
  EXPECT_EQ(update.repos_pull_request->at("team/web").pr_number(), 5);
  // Exactly one call, because this state carries neither a task nor a result that would bring
  // label calls along. The check also guards the index below.
  ASSERT_EQ(projects.web.api->calls.size(), 1u);
  EXPECT_THAT(projects.web.api->calls[0], HasSubstr("update_pull_request(team/web, 5, ## Changes by the quorvelta"));
}

// ---- replies ----

data::CommentReplyPtr reply(std::int64_t id, const std::string& repo) {
  // The id is repeated in the message, so a logged or posted reply can be traced back to its
  // comment.
  return std::make_shared<const CommentReply>(
      CommentReply{.comment_id = id, .repo_name = repo, .reply_type = "fixed", .message = "done " + std::to_string(id)});
}

// The manager has no project for "team/new" or "team/doc". That the node finishes shows that a
// record without a number, or without replies, is skipped before its project is looked up.
TEST(ReplyCommentsNode, PostsEachRepositorysRepliesOnceInOrderAndEmptiesThem) {
  TwoProjects projects;
  const GitPRState state = with_repos(
      {{"team/new", RepoPullRequestState({.comment_replies = {reply(31, "team/new")}})},
       {"team/api", RepoPullRequestState({.pr_number = 4, .comment_replies = {reply(11, "team/api"), reply(12, "team/api")}})},
       {"team/doc", RepoPullRequestState({.pr_number = 8})},
       {"team/web", RepoPullRequestState({.pr_number = 6, .comment_replies = {reply(21, "team/web")}})}});
  LogCapture log(kPushUpdateReplyNodesLogger, logging::TRACE);
  const GitPRState update = ReplyCommentsNode(projects.manager).invoke(state);
  // One call per repository carries its replies together: two for "team/api", one for "team/web".
  EXPECT_THAT(projects.hosting_calls(), ElementsAre("reply_to_comments(team/api, 4, 2 replies)",
                                                    "reply_to_comments(team/web, 6, 1 replies)"));
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ElementsAre("Replying to comments for team/api, PR: 4, Replies: [CommentReply(comment_id=11, "
                          "repo_name='team/api', reply_type='fixed', message='done 11', requires_code_change=False), "
                          "CommentReply(comment_id=12, repo_name='team/api', reply_type='fixed', message='done 12', "
                          "requires_code_change=False)]",
                          HasSubstr("Replying to comments for team/web, PR: 6, Replies: [CommentReply(comment_id=21")));
  // Skipped records stay in the result, in their old order, so the update can replace the whole
  // dictionary without losing a repository.
  ASSERT_EQ(update.repos_pull_request->names(), state.repos_pull_request->names());
  // Posted replies are removed from the record; if they stayed, running the node again on this
  // state would post them a second time.
  EXPECT_TRUE(update.repos_pull_request->at("team/api").comment_replies().empty());
  EXPECT_TRUE(update.repos_pull_request->at("team/web").comment_replies().empty());
  EXPECT_EQ(update.repos_pull_request->at("team/new"), state.repos_pull_request->at("team/new"))
      << "no number: nothing posted, the replies stay for a later run";
  EXPECT_EQ(update.repos_pull_request->at("team/doc"), state.repos_pull_request->at("team/doc"));
}

// "team/gone" has both a number and a reply, so its project is needed and the lookup throws. The
// reply to "team/api" is already out by then, and since no update is returned, its record is not
// emptied.
TEST(ReplyCommentsNode, AnUnknownSecondRepositoryEndsTheNodeAfterTheFirstIsAnswered) {
  TwoProjects projects(false);
  const GitPRState state =
      with_repos({{"team/api", RepoPullRequestState({.pr_number = 4, .comment_replies = {reply(11, "team/api")}})},
                  {"team/gone", RepoPullRequestState({.pr_number = 5, .comment_replies = {reply(31, "team/gone")}})}});
  EXPECT_THROW(ReplyCommentsNode(projects.manager).invoke(state), core::KeyError);
  EXPECT_THAT(projects.api.api->calls, ElementsAre("reply_to_comments(team/api, 4, 1 replies)"));
}

}  // namespace
}  // namespace rirorer::workflow::builder
