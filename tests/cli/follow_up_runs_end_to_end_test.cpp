// Runs of one task in one process, as the worker's loop runs a task's
// follow-ups: the public program claims the demo's task and runs it, and the
// platform then asks for updates three times. What a run started and stopped
// (the application, the test runner) is released when the run ends: after
// the fourth run the worker counts as many descriptors of its own open as
// after the first.
//
// And a follow-up on a pull request's branch a reviewer pushed to, taken by a
// new process and by the worker that made the pull request and waits for
// more (the reply to a review comment): the reviewer's commits stay on the
// host as they were.
//
// The run is demo_run.hpp's; the stand-in agent program writes the demo's fix
// in each implementation step.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "cli/shared_branch.hpp"
#include "support/core/json_value.hpp"
#include "testing/fake_gh_program.hpp"
#include "testing/locations.hpp"
#include "testing/support/chat/demo_fix_script.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace follow_up_runs {

namespace fs = std::filesystem;
using Json = core::Json;
using ::testing::HasSubstr;
using testing_support::SharedBranchTest;

// The worker's own count of its open descriptors, which it logs after each
// run (its /proc/<pid>/fd is closed to other processes of its user), in
// the order of the runs.
std::vector<std::size_t> descriptors_after_each_run(const std::string& log) {
  static const std::string kLine = "Open file descriptors after the run: ";
  std::vector<std::size_t> counts;
  for (std::size_t at = log.find(kLine); at != std::string::npos; at = log.find(kLine, at + 1))
    counts.push_back(std::stoul(log.substr(at + kLine.size(), log.find('\n', at) - at - kLine.size())));
  return counts;
}

class FollowUpRuns : public testing_support::StandInFixTest {};

TEST_F(FollowUpRuns, HoldNoMoreDescriptorsAfterThreeFollowUpsThanAfterTheFirstRun) {
  task_platform_.ask_follow_ups(3);
  testing_support::DemoRoad road = stand_in_fix_road();
  road.task_acquisition = "wait_for_available";
  const testing_support::DemoRun run = run_demo(road);
  ASSERT_FALSE(run.result.timed_out) << "the worker did not end";
  EXPECT_EQ(run.result.exit_code, 0) << run.log;

  // The task was marked once for each of its four runs, and each run started
  // and stopped the application.
  std::size_t marks = 0;
  for (const Json& update : bodies("PATCH", task_path_)) marks += update.value("status", "") == "IN_PROGRESS";
  EXPECT_EQ(marks, 4u);
  const auto phases = task_platform_.phase_names();
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "Stop Application"), 4) << ::testing::PrintToString(phases);
  const std::vector<std::size_t> descriptors = descriptors_after_each_run(run.log);
  ASSERT_EQ(descriptors.size(), 4u) << run.log;
  EXPECT_EQ(descriptors[3], descriptors[0]) << ::testing::PrintToString(descriptors);
  expect_nothing_left(run);
}

// ---- a follow-up on a branch a reviewer works on too ----------------------------------------------
// (the reviewer's clone and the follow-up's platform: shared_branch.hpp)

// ---- ... taken by a new process ------------------------------------------------------------------

// The demo's task ran to its pull request; a reviewer then pushed a commit
// onto its branch that adds a note and brings the greeting's fault back, and
// the platform asks for an update, which a new process takes (the branch
// known from the task's pull request, as `gh` shows it) under the
// default "ALL_CHANGES_IN_ONE_COMMIT": its tests fail, and the stand-in
// agent writes the fix again. The origin is the real bare repository; `gh`
// is the operator's, logged in, and knows the pull request.
//
//   row                                   the follow-up's push           the branch on the host
//   the reviewer's commit last            a commit of the worker's on    the reviewer's commit as it was,
//                                           top, with a warning            the worker's on top
//   the reviewer pushes again while       refused, naming the branch     the reviewer's second commit last
//     the agent works
//   the worker's own commit last (the     that commit amended, no        as many commits as before, the
//     fault back, as the worker commits)    warning                        last with the fix
struct SharedBranchCase {
  std::string name;
  bool pushes_while_the_agent_works;
  bool workers_commit_last = false;
};
void PrintTo(const SharedBranchCase& c, std::ostream* os) { *os << c.name; }

class FollowUpOnASharedBranch : public SharedBranchTest, public ::testing::WithParamInterface<SharedBranchCase> {};

TEST_P(FollowUpOnASharedBranch, KeepsTheReviewersCommitsAsTheyAre) {
  const SharedBranchCase& c = GetParam();
  const testing_support::DemoRun first = run_demo(stand_in_fix_road());
  ASSERT_EQ(task_platform_.status(), "SUCCESS") << first.log;
  const fs::path& origin = first.origin;
  const std::string branch =
      line(git(origin, {"for-each-ref", "--format=%(refname:short)", "refs/heads/fix-issue-demo-task-1-*"}));
  ASSERT_FALSE(branch.empty()) << first.log;
  const std::string workers = line(git(origin, {"rev-parse", branch}));
  const std::string original_app = testing_support::read_text(testing_support::demo_folder() / "sample-app" / "app.py");
  // The fault brought back, by the reviewer or as the worker makes its
  // commits: the follow-up's tests fail again.
  const std::string reviewers =
      c.workers_commit_last
          ? push_from_clone(origin, branch, "app.py", original_app,
                            line(git(origin, {"log", "-1", "--format=%cn", workers})),
                            line(git(origin, {"log", "-1", "--format=%ce", workers})))
          : push_as_reviewer(origin, branch, "app.py", original_app);
  const std::string reviewers_text = git(origin, {"cat-file", "commit", reviewers});

  Json steps = Json::array();
  if (c.pushes_while_the_agent_works) steps.push_back(reviewer_pushes_while_the_agent_works(branch));
  const auto [follow_up, run] = run_follow_up(first, branch, steps);
  ASSERT_FALSE(run.result.timed_out);
  ASSERT_THAT(follow_up.phase_names(), ::testing::Contains("Implement Fix")) << run.log;
  if (c.pushes_while_the_agent_works) {
    expect_the_push_refused(origin, branch, reviewers, run.log);
    return;
  }
  if (c.workers_commit_last) {
    // The worker's last commit amended: no commit on top of it.
    EXPECT_EQ(line(git(origin, {"rev-parse", branch + "^"})), workers) << run.log;
    EXPECT_EQ(described(origin, branch), described(origin, reviewers));
    EXPECT_THAT(git(origin, {"show", branch + ":app.py"}), HasSubstr("query.get(\"name\""));
    EXPECT_THAT(run.log, ::testing::Not(HasSubstr("Not amending the last commit")));
    return;
  }
  EXPECT_THAT(git(origin, {"show", branch + ":app.py"}), HasSubstr("query.get(\"name\""));
  expect_the_workers_commit_on_the_reviewers(origin, branch, workers, reviewers, reviewers_text, run.log);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FollowUpOnASharedBranch,
    ::testing::Values(SharedBranchCase{"TheReviewersCommitGetsTheWorkersOnTop", false},
                      SharedBranchCase{"AReviewersPushWhileTheAgentWorksRefusesTheFollowUpsPush", true},
                      SharedBranchCase{"TheWorkersOwnCommitLastIsAmended", false, true}),
    [](const auto& info) { return info.param.name; });

// ---- ... taken by the waiting worker as a review reply ---------------------------------------------

// One worker waits for work (wait_for_available): the demo's task runs to its
// pull request, which the operator's logged-in `gh` opens; the platform then
// serves the same task again with a user iteration that asks for the
// review comments to be answered, and `gh` lists a reviewer's comment on the
// pull request. The stand-in agent answers it in the review-reply step: it
// writes GREETING.md and its reply. Under the default
// "ALL_CHANGES_IN_ONE_COMMIT" the follow-up commits, pushes and posts the
// reply; the platform then ends the task and the worker's loop ends.
//
//   row                                   the follow-up's push           the branch on the host
//   the reviewer pushed a commit between  a commit of the worker's on    the reviewer's commit as it was,
//     the two runs                          top, with a warning            the worker's on top
//   the worker's own commit last          that commit amended, no        one commit, holding the fix
//                                           warning                        and GREETING.md
//   the reviewer pushes while the agent   refused, naming the branch     the reviewer's commit last, the
//     works                                                                worker's under it
struct ReviewReplyCase {
  std::string name;
  bool reviewer_pushes_between_the_runs;
  bool reviewer_pushes_while_the_agent_works;
};
void PrintTo(const ReviewReplyCase& c, std::ostream* os) { *os << c.name; }

class ReviewReplyInWaitMode : public SharedBranchTest, public ::testing::WithParamInterface<ReviewReplyCase> {
 protected:
  static constexpr std::int64_t kCommentId = 4101;
  static constexpr const char* kPullRequest = "https://github.com/demo-org/sample-app/pull/1";
  static constexpr const char* kCommentsPath = "repos/demo-org/sample-app/pulls/1/comments";

  // What the operator's `gh` answers: logged in (as rirorer-bot), it
  // opens the pull request, shows it on `branch` (once the first run made
  // it) and lists the reviewer's one comment on app.py.
  void serve_gh(const std::string& branch) const {
    const Json comment = {{"id", kCommentId},
                          {"user", {{"login", "reviewer"}}},
                          {"body", "Please say in GREETING.md which query parameter the greeting reads."},
                          {"created_at", "2026-12-01T10:00:00Z"},
                          {"updated_at", "2026-12-01T10:00:00Z"},
                          {"html_url", std::string(kPullRequest) + "#discussion_r" + std::to_string(kCommentId)},
                          {"path", "app.py"}};
    const Json pull_request = {{"title", "fix: the greeting"}, {"body", ""}, {"headRefName", branch},
                               {"commits", Json::array()}, {"files", Json::array()}};
    const Json rules = Json::array(
        {{{"args", {"--version"}}, {"stdout", "gh version 2.0.0\n"}},
         {{"args", {"auth", "status"}}},
         {{"args", {"api", "user", "--jq", ".login"}}, {"stdout", "rirorer-bot\n"}},
         {{"prefix", {"pr", "create"}}, {"stdout", std::string(kPullRequest) + "\n"}},
         {{"prefix", {"pr", "view"}}, {"json", pull_request}},
         {{"prefix", {"pr", "edit"}}},
         {{"args", {"api", std::string(kCommentsPath) + "?per_page=100"}}, {"json", Json::array({comment})}},
         {{"args", {"api", "repos/demo-org/sample-app/issues/1/comments?per_page=100"}}, {"json", Json::array()}},
         {{"prefix", {"api", "--method", "POST"}}, {"json", Json::object()}}});
    gh_.set_scenario({{"rules", rules}, {"default", {{"stderr", "not here\n"}, {"exit", 1}}}});
  }

  // The stand-in's steps in the review-reply step: `first`, then
  // GREETING.md and the reply to the comment, then the demo's fix (already
  // on the branch, so it changes nothing).
  Json review_reply_steps(Json first) const {
    const fs::path checkout = demo::sample_app_checkout(workdir());
    first.push_back(testing_support::agent_write_step(checkout / "GREETING.md",
                                                      "The greeting reads the query parameter `name`.\n"));
    const Json reply = {{"comment_id", kCommentId},
                        {"repo_name", "demo-org/sample-app"},
                        {"reply_type", "fix_implemented"},
                        {"message", "GREETING.md now names the parameter."},
                        {"requires_code_change", true}};
    first.push_back(testing_support::agent_write_step(workdir() / ".pelverin" / "pr_comments_replies.jsonl",
                                                      reply.dump() + "\n"));
    return testing_support::demo_fix_steps(workdir(), first);
  }

  // The road of a worker that waits, with the stand-in in the review-reply
  // step too and `gh` as the operator's.
  testing_support::DemoRoad waiting_road() const {
    testing_support::DemoRoad road = stand_in_fix_road();
    road.real_prompts.push_back("FIX_PR_COMMENTS_PROMPT");
    road.task_acquisition = "wait_for_available";
    for (const auto& [name, value] : gh_.env())
      if (name.starts_with("FAKE_GH_")) road.env[name] = value;
    return road;
  }

  bool reply_posted() const {
    const std::string replies = std::string(kCommentsPath) + "/" + std::to_string(kCommentId) + "/replies";
    return std::ranges::any_of(gh_.calls(), [&](const std::vector<std::string>& call) {
      return call.size() > 3 && call[0] == "api" && call[1] == "--method" && call[2] == "POST" && call[3] == replies;
    });
  }

  rirorer::testing::FakeGhProgram gh_{rirorer::testing::fake_program_dir("fake_gh")};
};

TEST_P(ReviewReplyInWaitMode, KeepsTheReviewersCommitsAsTheyAre) {
  const ReviewReplyCase& c = GetParam();
  serve_gh("");
  // What the platform keeps of the first run's report, and the user's ask.
  task_platform_.on_finish([](Json& task, const Json& finish) {
    task["result"]["pullRequests"] = finish.value("pullRequests", Json::array());
    task["userInputs"]["iterations"] = Json::array({{{"updatePrComments", true}, {"directRequest", ""}}});
  });
  // Between the runs, as the worker asks for the task again: what the
  // reviewer does, and the stand-in's steps for the review-reply step.
  std::mutex mutex;
  std::string branch, workers, reviewers, reviewers_text;
  const fs::path origin = env_.home() / "origin.git";
  task_platform_.ask_follow_ups(1, [&](int finished_runs) {
    if (finished_runs != 1) return;  // the follow-up's end
    std::lock_guard lock(mutex);
    branch = testing_support::pushed_branch(origin, "demo-task-1");
    workers = line(git(origin, {"rev-parse", branch}));
    serve_gh(branch);
    if (c.reviewer_pushes_between_the_runs) {
      reviewers = push_as_reviewer(origin, branch, "notes.md", "Reviewer: a note\n");
      reviewers_text = git(origin, {"cat-file", "commit", reviewers});
    }
    Json first = Json::array();
    if (c.reviewer_pushes_while_the_agent_works) {
      git(env_.home(), {"clone", "-q", "-b", branch, origin.string(), reviewers_clone().string()});
      first.push_back(reviewer_pushes_while_the_agent_works(branch));
    }
    agent_.set_scenario({{"steps", review_reply_steps(first)}});
  });

  const testing_support::DemoRun run = run_demo(waiting_road());

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  std::lock_guard lock(mutex);
  ASSERT_FALSE(branch.empty()) << run.log;
  EXPECT_EQ(platform_.requests("POST", "/api/v1/rirorer/suites/demo-suite/tasks/next").size(), 1u);
  const auto phases = task_platform_.phase_names();
  ASSERT_THAT(phases, ::testing::Contains("Fix PR Comments")) << run.log;
  if (c.reviewer_pushes_while_the_agent_works) {
    expect_the_push_refused(origin, branch, workers, run.log);
    EXPECT_EQ(task_platform_.status(), "FAILURE");
    return;
  }
  EXPECT_EQ(task_platform_.status(), "SUCCESS") << run.log;
  EXPECT_THAT(git(origin, {"show", branch + ":GREETING.md"}), HasSubstr("`name`"));
  EXPECT_THAT(git(origin, {"show", branch + ":app.py"}), HasSubstr("query.get(\"name\""));
  EXPECT_TRUE(reply_posted()) << ::testing::PrintToString(gh_.calls());
  if (!c.reviewer_pushes_between_the_runs) {
    // The worker's commit amended: still the one commit on main.
    EXPECT_EQ(git(origin, {"rev-list", "--count", "main.." + branch}), "1\n") << run.log;
    EXPECT_NE(line(git(origin, {"rev-parse", branch})), workers);
    EXPECT_EQ(described(origin, branch), described(origin, workers));
    EXPECT_THAT(run.log, ::testing::Not(HasSubstr("Not amending the last commit")));
    return;
  }
  expect_the_workers_commit_on_the_reviewers(origin, branch, workers, reviewers, reviewers_text, run.log);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReviewReplyInWaitMode,
    ::testing::Values(ReviewReplyCase{"TheReviewersCommitGetsTheWorkersOnTop", true, false},
                      ReviewReplyCase{"TheWorkersOwnCommitLastIsAmended", false, false},
                      ReviewReplyCase{"AReviewersPushWhileTheAgentWorksRefusesTheFollowUpsPush", false, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace follow_up_runs
}  // namespace
}  // namespace rirorer::cli
