// Runs of one task in one process, as the worker's loop runs a task's
// follow-ups: the public program claims the demo's task and runs it, and the
// platform then asks for updates three times. What a run started and stopped
// (the application, the test runner) is released when the run ends: when it
// asks for the task after the fourth run, the worker holds as many
// descriptors as after the first.
//
// And a follow-up on a pull request's branch a reviewer pushed to: the
// reviewer's commits stay on the host as they were.
//
// The run is demo_run.hpp's; the stand-in agent program writes the demo's fix
// in each implementation step.
#include <sys/types.h>

#include <chrono>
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
#include "support/core/json_value.hpp"
#include "testing/locations.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace follow_up_runs {

namespace fs = std::filesystem;
using Json = core::Json;
using ::testing::HasSubstr;

std::size_t open_descriptors(pid_t pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++count;
  return count;
}

class FollowUpRuns : public testing_support::StandInFixTest {};

TEST_F(FollowUpRuns, HoldNoMoreDescriptorsAfterThreeFollowUpsThanAfterTheFirstRun) {
  std::mutex mutex;
  pid_t worker = 0;
  std::map<int, std::size_t> descriptors;  // by the runs finished when the worker asked again
  task_platform_.ask_follow_ups(3, [&](int finished_runs) {
    std::lock_guard lock(mutex);
    descriptors[finished_runs] = open_descriptors(worker);
  });
  testing_support::DemoRun run;
  std::optional<process::Process> program;
  {
    std::lock_guard lock(mutex);
    testing_support::DemoRoad road = stand_in_fix_road();
    road.task_acquisition = "wait_for_available";
    program.emplace(start_demo(road, run));
    worker = program->pid();
  }
  const auto status = program->wait(std::chrono::minutes(15));
  ASSERT_TRUE(status.has_value()) << "the worker did not end";
  const std::string log = read_log();
  EXPECT_EQ(status->code, 0) << log;

  // The task was marked once for each of its four runs, and each run started
  // and stopped the application.
  std::size_t marks = 0;
  for (const Json& update : bodies("PATCH", task_path_)) marks += update.value("status", "") == "IN_PROGRESS";
  EXPECT_EQ(marks, 4u);
  const auto phases = task_platform_.phase_names();
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "Stop Application"), 4) << ::testing::PrintToString(phases);
  std::lock_guard lock(mutex);
  ASSERT_EQ(descriptors.size(), 4u) << log;
  EXPECT_EQ(descriptors[4], descriptors[1]) << ::testing::PrintToString(descriptors);
  expect_nothing_left(run);
}

// ---- a follow-up on a branch a reviewer works on too ----------------------------------------------

// The demo's task ran to its pull request; a reviewer then pushed a commit
// onto its branch that adds a note and brings the greeting's fault back, and
// the platform asks for an update, which a new process takes under the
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

class FollowUpOnASharedBranch : public testing_support::StandInFixTest,
                                public ::testing::WithParamInterface<SharedBranchCase> {
 protected:
  fs::path reviewers_clone() const { return env_.home() / "reviewer"; }

  // A clone of the branch (made at the first call) commits `file` as
  // name <email> and pushes it; the commit's id.
  std::string push_from_clone(const fs::path& origin, const std::string& branch, const std::string& file,
                              const std::string& text, const std::string& name, const std::string& email) {
    const fs::path scratch = reviewers_clone();
    if (!fs::exists(scratch)) git(env_.home(), {"clone", "-q", "-b", branch, origin.string(), scratch.string()});
    std::ofstream(scratch / file) << text;
    git(scratch, {"add", "-A"});
    git(scratch, {"-c", "user.name=" + name, "-c", "user.email=" + email, "commit", "-q", "-m", name + ": " + file});
    git(scratch, {"push", "-q", "origin", "HEAD:" + branch});
    return line(git(scratch, {"rev-parse", "HEAD"}));
  }
  std::string push_as_reviewer(const fs::path& origin, const std::string& branch, const std::string& file,
                               const std::string& text) {
    return push_from_clone(origin, branch, file, text, "Reviewer", kReviewerEmail);
  }

  // The stand-in's first step: the reviewer pushes a note from their clone,
  // as they would while the agent works.
  Json reviewer_pushes_while_the_agent_works(const std::string& branch) const {
    std::ofstream(reviewers_clone() / "notes.md") << "Reviewer: a second note\n";
    const std::string as_reviewer = "git -C '" + reviewers_clone().string() +
                                    "' -c user.name=Reviewer -c user.email=" + kReviewerEmail + " ";
    return {{"shell", as_reviewer + "add -A && " + as_reviewer + "commit -q -m 'Reviewer: notes.md' && " +
                          as_reviewer + "push -q origin HEAD:" + branch}};
  }

  // The follow-up the platform asks for, on the pull request `gh` knows.
  rirorer::testing::TaskPlatform ask_follow_up(const std::string& branch) {
    const fs::path gh_scenario = env_.home() / "gh-pull-request.json";
    const Json pull_request = {{"title", "fix: the greeting"}, {"body", ""}, {"headRefName", branch},
                               {"commits", Json::array()}, {"files", Json::array()}};
    const Json rules = Json::array({{{"prefix", {"pr", "view"}}, {"json", pull_request}},
                                    {{"args", {"--version"}}, {"stdout", "gh version 2.0.0\n"}},
                                    {{"args", {"auth", "status"}}}});
    std::ofstream(gh_scenario) << Json{{"rules", rules}, {"default", {{"stderr", "not here\n"}, {"exit", 1}}}}.dump();
    env_.set("FAKE_GH_SCENARIO", gh_scenario.string());
    return serve_task("demo-task-1", [](Json& task) {
      task["status"] = "UPDATES_REQUESTED";
      task["result"] = {{"pullRequests", Json::array({{{"url", "https://github.com/demo-org/sample-app/pull/1"},
                                                       {"repoName", "demo-org/sample-app"},
                                                       {"title", "fix: the greeting"}}})}};
    });
  }

  static constexpr const char* kReviewerEmail = "reviewer@example.invalid";
  static std::string git(const fs::path& cwd, std::vector<std::string> args) {
    return testing_support::demo_git(cwd, std::move(args));
  }
  static std::string line(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // "<author>|<committer>|<subject>" of the commit.
  static std::string described(const fs::path& repository, const std::string& revision) {
    return line(git(repository, {"log", "-1", "--format=%an <%ae>|%cn <%ce>|%s", revision}));
  }
};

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
  agent_.set_scenario({{"steps", testing_support::demo_fix_steps(workdir(), steps)}});
  const rirorer::testing::TaskPlatform follow_up = ask_follow_up(branch);
  const testing_support::DemoRun run = run_again(stand_in_fix_road(), first);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  ASSERT_THAT(follow_up.phase_names(), ::testing::Contains("Implement Fix")) << run.log;
  const std::string reviewer = std::string("Reviewer <") + kReviewerEmail + ">";
  if (c.pushes_while_the_agent_works) {
    EXPECT_THAT(run.log, HasSubstr("Branch '" + branch + "' moved on the host since this run fetched it"));
    EXPECT_EQ(described(origin, branch), reviewer + "|" + reviewer + "|Reviewer: notes.md");
    EXPECT_EQ(line(git(origin, {"rev-parse", branch + "^"})), reviewers) << "nothing of theirs is gone";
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
  // The reviewer's commit as it was, the worker's own on top.
  EXPECT_EQ(line(git(origin, {"rev-parse", branch + "^"})), reviewers) << run.log;
  EXPECT_EQ(git(origin, {"cat-file", "commit", branch + "^"}), reviewers_text);
  EXPECT_EQ(line(git(origin, {"rev-parse", branch + "^^"})), workers);
  EXPECT_EQ(described(origin, branch), described(origin, workers));
  EXPECT_THAT(git(origin, {"show", branch + ":app.py"}), HasSubstr("query.get(\"name\""));
  EXPECT_THAT(run.log, HasSubstr("Not amending the last commit of demo-org/sample-app on " + branch + ": " +
                                 reviewers.substr(0, 7) + " by " + reviewer + " is not the worker's own"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FollowUpOnASharedBranch,
    ::testing::Values(SharedBranchCase{"TheReviewersCommitGetsTheWorkersOnTop", false},
                      SharedBranchCase{"AReviewersPushWhileTheAgentWorksRefusesTheFollowUpsPush", true},
                      SharedBranchCase{"TheWorkersOwnCommitLastIsAmended", false, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace follow_up_runs
}  // namespace
}  // namespace rirorer::cli
