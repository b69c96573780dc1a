// The pull-request graph's roads over recording steps, its routers and the
// step of the fix-task graph that runs it.
#include "workflow/builder/create_pull_request/create_pull_request_workflow_builder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/git/helper/github_comments_api_handler.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/workflow/builder/graph_test_support.hpp"
#include "workflow/builder/create_pull_request/commit_fix_step.hpp"
#include "workflow/node_action/core/retries_counter_manager_node.hpp"
#include "workflow/state/failure_markers.hpp"

namespace rirorer::workflow::builder {
namespace {

using ::testing::ElementsAre;
using state::CommitErrorsByRepo;
using state::GitPRState;

// A step that writes its name into a shared run log and answers from its script.
class RecordingStep : public node_action::BaseNodeAction<GitPRState> {
 public:
  using Script = std::function<GitPRState(const GitPRState&)>;
  RecordingStep(std::string name, std::shared_ptr<std::vector<std::string>> runs, Script script = nullptr)
      : name_(std::move(name)), runs_(std::move(runs)), script_(std::move(script)) {}
  using graph::Node<GitPRState>::invoke;
  // The name goes into the log before the script runs, so a step whose script throws is still
  // listed. The input state is const; what the step wants to change travels in the returned
  // update.
  GitPRState invoke(const GitPRState& state, const graph::RunConfig&) override {
    runs_->push_back(name_);
    // An empty std::function tests false, so a step built without a script answers a
    // default-constructed state and reports nothing for the routers to act on.
    return script_ ? script_(state) : GitPRState{};
  }

 private:
  std::string name_;
  // The steps of one Graph share this vector, so the order of its entries is the order in which
  // the graph ran them, and a step that runs twice is listed twice.
  std::shared_ptr<std::vector<std::string>> runs_;
  Script script_;
};

// The outcome of one commit step: nullopt means the commit went through, a filled map holds the
// error text by repository. An empty map is a separate input that the graph has to treat like
// nullopt.
GitPRState state_with_errors(std::optional<CommitErrorsByRepo> errors) {
  GitPRState update;
  update.errors = std::move(errors);
  return update;
}

// Comment ids count up from 10, so with_replies(2) carries replies 10 and 11 for "o/b" on pull
// request 4. A count of 0 gives a record with a number but no replies.
data::RepoPullRequestState with_replies(int count) {
  std::vector<data::CommentReplyPtr> replies;
  for (int i = 0; i < count; ++i)
    replies.push_back(std::make_shared<const services::git::helper::CommentReply>(
        services::git::helper::CommentReply{.comment_id = 10 + i, .repo_name = "o/b", .reply_type = "fixed",
                                            .message = "done"}));
  return data::RepoPullRequestState({.pr_number = 4, .comment_replies = std::move(replies)});
}

// Recording steps in every place but the ones a test gives.
struct Graph {
  std::shared_ptr<std::vector<std::string>> runs = std::make_shared<std::vector<std::string>>();
  testing::RecordingMiddleware mw;
  // Set this and fix before calling build(), which copies them into the graph; a later change does
  // not reach a graph already built.
  RecordingStep::Script commit;  // default: every commit goes through
  GitPRNodeFn fix;               // default: recording
  // The real counter node, not a recording one. The routers read commit_retry_count, so the repair
  // loop ends only if something really raises it.
  GitPRNodeObject counter = std::make_shared<node_action::RetryCounterManagerNode<GitPRState>>("commit_retry_count");

  GitPRNodeObject step(const std::string& name, RecordingStep::Script script = nullptr) {
    return std::make_shared<RecordingStep>(name, runs, std::move(script));
  }
  // The default fix step captures this, so the Graph must outlive the built graph and must not be
  // moved while that graph can still run.
  GitPRGraph build(PullRequestStrategy strategy) {
    auto commit_script = commit ? commit : [](const GitPRState&) { return state_with_errors(std::nullopt); };
    // The fix step is a plain function instead of a node, so the default writes its own name into
    // the log. A fix given by a test leaves no entry there and has to be counted through the
    // middleware.
    GitPRNodeFn fix_step = fix ? fix : [this](const GitPRState&) {
      runs->push_back("fix_commit_errors");
      return GitPRState{};
    };
    // The increment step records its name and then delegates to the real counter. The lambda
    // copies the shared pointer, so it keeps the counter alive without going through this.
    return build_pull_request_graph({.git_commit = step("git_commit", commit_script),
                                     .fix_commit_errors = fix_step,
                                     .increment_retry_count =
                                         step("increment_retry_count",
                                              [counter = counter](const GitPRState& state) { return counter->invoke(state); }),
                                     .create_pull_request = step("create_pull_request"),
                                     .push_branch = step("push_branch"),
                                     .update_pull_request = step("update_pull_request"),
                                     .reply_comments = step("reply_comments")},
                                    mw.for_state<GitPRState>(), strategy);
  }
};

struct PullRequestRoadCase {
  std::string name;
  PullRequestStrategy strategy;
  GitPRState input;
  // Needs at least one entry: the lookup clamps to size() - 1, which wraps to a huge value for an
  // empty vector and would let the index run past the end.
  std::vector<std::optional<CommitErrorsByRepo>> commit_errors;  // per commit; the last repeats
  std::vector<std::string> road;
};
void PrintTo(const PullRequestRoadCase& c, std::ostream* os) { *os << c.name; }

class PullRequestGraphRoads : public ::testing::TestWithParam<PullRequestRoadCase> {};

TEST_P(PullRequestGraphRoads, FollowTheStrategyTheErrorsAndTheCount) {
  const PullRequestRoadCase& c = GetParam();
  Graph g;
  // The position lives behind a shared pointer because std::function copies its callable; with a
  // plain captured counter, copies could each count on their own.
  auto commits = std::make_shared<std::size_t>(0);
  g.commit = [&c, commits](const GitPRState&) {
    // The index stops at the last entry. For {kRefused, nullopt} the commits read entries 0, 1, 1
    // and so on; for {kRefused} alone each commit is refused.
    const std::size_t at = std::min((*commits)++, c.commit_errors.size() - 1);
    return state_with_errors(c.commit_errors[at]);
  };
  g.build(c.strategy)->invoke(c.input);
  EXPECT_EQ(*g.runs, c.road);
}

GitPRState counted(int count) {
  GitPRState state;
  state.commit_retry_count = count;
  return state;
}

// Only the second repository has replies. A router that looked at the first record alone would end
// the road before reply_comments.
GitPRState replies_on_second_of_two() {
  GitPRState state;
  state.repos_pull_request =
      state::RepoPullRequestDict{{"o/a", data::RepoPullRequestState({.pr_number = 3})}, {"o/b", with_replies(2)}};
  return state;
}

const CommitErrorsByRepo kRefused{{"o/a", "hook failed"}};

// The limit is checked after each commit. From count 9, a refused commit still gets one repair,
// the counter rises to 10, and the next commit ends the road. From count 10 the road ends after
// the first commit although it was clean, because the count is looked at before the errors.
INSTANTIATE_TEST_SUITE_P(
    PullRequestGraph, PullRequestGraphRoads,
    ::testing::Values(
        PullRequestRoadCase{"CreatePullRequest", PullRequestStrategy::CREATE_PULL_REQUEST, {}, {std::nullopt},
                 {"git_commit", "create_pull_request"}},
        PullRequestRoadCase{"PushWithoutRepositories", PullRequestStrategy::PUSH_BRANCH_ONLY, {}, {std::nullopt},
                 {"git_commit", "push_branch", "update_pull_request"}},
        PullRequestRoadCase{"PushThenRepliesOfTheSecondRepository", PullRequestStrategy::PUSH_BRANCH_ONLY,
                 replies_on_second_of_two(), {std::nullopt},
                 {"git_commit", "push_branch", "update_pull_request", "reply_comments"}},
        PullRequestRoadCase{"EmptyErrorsAreASuccess", PullRequestStrategy::CREATE_PULL_REQUEST, {}, {CommitErrorsByRepo{}},
                 {"git_commit", "create_pull_request"}},
        PullRequestRoadCase{"OneRepairThenSuccess", PullRequestStrategy::PUSH_BRANCH_ONLY, {}, {kRefused, std::nullopt},
                 {"git_commit", "fix_commit_errors", "increment_retry_count", "git_commit", "push_branch",
                  "update_pull_request"}},
        PullRequestRoadCase{"NinthRepairIsTheLast", PullRequestStrategy::CREATE_PULL_REQUEST, counted(9), {kRefused},
                 {"git_commit", "fix_commit_errors", "increment_retry_count", "git_commit"}},
        PullRequestRoadCase{"CountTenStopsEvenAfterACleanCommit", PullRequestStrategy::PUSH_BRANCH_ONLY, counted(10),
                 {std::nullopt}, {"git_commit"}}),
    [](const auto& info) { return info.param.name; });

// Nothing is invoked here: the wrapping happens while the graph is built, so the steps of the road
// not taken are wrapped too. A fresh Graph per strategy keeps the two lists of wraps apart.
TEST(PullRequestGraph, WrapsEveryStepUnderItsDisplayNameWhateverTheStrategy) {
  for (PullRequestStrategy strategy : {PullRequestStrategy::CREATE_PULL_REQUEST, PullRequestStrategy::PUSH_BRANCH_ONLY}) {
    Graph g;
    g.build(strategy);
    std::vector<std::string> wrapped;
    for (const auto& call : g.mw.wraps) wrapped.push_back(call.phase);
    EXPECT_THAT(wrapped, ElementsAre("Git Commit", "Fix Commit Errors", "Increment Retry Count", "Create Pull Request",
                                     "Push Branch", "Update Pull Request", "Reply to Comments"));
  }
}

// A commit the agent never manages to repair.
struct AlwaysRefused {
  Graph g;
  std::shared_ptr<rirorer::testing::FakeRirorerAgent> agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  AlwaysRefused() {
    g.commit = [](const GitPRState&) { return state_with_errors(CommitErrorsByRepo{{"team/api", "pre-commit hook failed"}}); };
    // The real repair step over a fake agent, so the test also covers what the agent is asked to
    // do. It does not write to the run log.
    g.fix = commit_fix_step(agent);
  }
};

// Eleven commits are the first one plus one after each of ten repairs. After the tenth repair the
// count is 10, so the eleventh refusal leads to the end instead of to an eleventh repair.
TEST(PullRequestGraph, ACommitThatAlwaysFailsEndsAfterTenRepairsWithNothingPushed) {
  AlwaysRefused world;
  const GitPRState final_state = world.g.build(PullRequestStrategy::CREATE_PULL_REQUEST)->invoke(GitPRState{});
  EXPECT_EQ(std::count(world.g.runs->begin(), world.g.runs->end(), "git_commit"), 11);
  EXPECT_EQ(std::count(world.g.runs->begin(), world.g.runs->end(), "increment_retry_count"), 10);
  // Counted through the middleware, since the real repair step leaves no trace in runs.
  EXPECT_EQ(world.g.mw.count("Fix Commit Errors"), 10);
  // An assertion rather than an expectation, because front() on an empty vector is undefined.
  ASSERT_EQ(world.agent->calls.size(), 10u);
  EXPECT_EQ(world.agent->calls.front().run.modify_files_strategy,
            state::RirorerAgentModifyFileStrategy::MODIFY_ONLY_LOCAL_GIT_CHANGES);
  EXPECT_EQ(std::count(world.g.runs->begin(), world.g.runs->end(), "create_pull_request"), 0);
  EXPECT_EQ(final_state.commit_retry_count, 10);
  // The agent's changes reach the final state even though no pull request was opened.
  EXPECT_EQ(final_state.ai_result_changes, world.agent->result.ai_result_changes);
}

struct StepCase {
  std::string name;
  std::function<GitPRState(int commit)> commit;  // by the commit's number, from 0
  // nullopt expects that the step leaves no critical failure at all, not an empty message.
  std::optional<std::string> critical_failure;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class PullRequestStep : public ::testing::TestWithParam<StepCase> {};

// The fix-task step: the graph's final state comes back as its update, and a
// graph that gave up becomes the task's critical failure.
TEST_P(PullRequestStep, TurnsTheRetryLimitIntoTheTasksCriticalFailure) {
  const StepCase& c = GetParam();
  Graph g;
  auto commits = std::make_shared<int>(0);
  g.commit = [&c, commits](const GitPRState&) { return c.commit((*commits)++); };
  FixTaskState state;
  state.user_inputs = "keep it small";
  // An ordinary failure from an earlier step is put in first, to show that a critical failure from
  // this graph is added to the list and does not replace it.
  state.failure_state = state::add_failure_entry(std::nullopt, {"Run Test Cases", "red"});
  const FixTaskState update = run_pull_request_graph(g.build(PullRequestStrategy::CREATE_PULL_REQUEST), state);
  EXPECT_EQ(update.user_inputs, "keep it small");
  EXPECT_EQ(state::get_critical_failure(update), c.critical_failure);
  if (c.critical_failure) {
    // Stops before the dereference below if the list is absent.
    ASSERT_TRUE(update.failure_state->failures);
    EXPECT_EQ(update.failure_state->failures->size(), 2u) << "the earlier failure stays listed";
  }
}

// In the last case commits 0 to 9 are refused, which uses up ten repairs, and commit 10 is clean.
// The count is then 10, so the graph still ends without a push. With no commit errors left to
// quote, the message names the limit instead.
INSTANTIATE_TEST_SUITE_P(
    PullRequestGraph, PullRequestStep,
    ::testing::Values(
        StepCase{"CleanCommit", [](int) { return state_with_errors(std::nullopt); }, std::nullopt},
        StepCase{"RefusedEveryTime",
                 [](int) {
                   // Two refused repositories become one message, joined by "; " with the step's
                   // display name in front.
                   return state_with_errors(CommitErrorsByRepo{{"team/api", "hook failed"}, {"team/web", "empty ident"}});
                 },
                 "[Git Commit] Failed to commit team/api: hook failed; Failed to commit team/web: empty ident"},
        StepCase{"LastCommitWentThroughAtTheLimit",
                 [](int n) { return state_with_errors(n < 10 ? std::optional(kRefused) : std::nullopt); },
                 "[Git Commit] Commit retry limit of 10 reached; nothing was pushed"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::builder
