// The worker's own record of a pull request's branch, through the real
// program: the demo's task runs to its pull request, a reviewer then works on
// the branch from a clone of theirs, and the platform asks for an update,
// which a new process takes in the worker's own clone (the branch known from
// the task's pull request, as `gh` shows it). The origin is the real bare
// repository; the stand-in agent writes the demo's fix in each
// implementation step.
//
//   row                                   what happens before the push        the branch on the host
//   the agent fetches after the           the reviewer pushes while the       the reviewer's commit last; the
//     reviewer's push                       agent works, and the agent runs     push refused, naming the branch
//                                           `git fetch origin` in the clone
//   the reviewer's force-push leaves      the run's commit is not replayed    the reviewer's commit with the
//     out the worker's commit               onto the reviewer's; a warning      follow-up's fix on top, nothing
//                                           names it and how to get it back     of the first run's own commit
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "cli/shared_branch.hpp"
#include "support/core/json_value.hpp"
#include "support/process/process.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace branch_record {

namespace fs = std::filesystem;
using Json = core::Json;
using ::testing::HasSubstr;

// Whether git in `repository` exits 0: a question, not a step that must work.
bool git_says_yes(const fs::path& repository, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  return process::run({.argv = argv, .cwd = repository.string()}, std::chrono::seconds(60)).ok();
}
bool holds(const fs::path& repository, const std::string& branch, const std::string& commit) {
  return git_says_yes(repository, {"merge-base", "--is-ancestor", commit, branch});
}

struct BranchRecordCase {
  std::string name;
  // The stand-in's first step in the follow-up: the reviewer pushes, and
  // the agent fetches in the worker's clone.
  bool agent_fetches_after_the_reviewers_push = false;
  // Between the runs the reviewer force-pushes the branch as main and a
  // commit of theirs.
  bool reviewer_force_pushes = false;
};
void PrintTo(const BranchRecordCase& c, std::ostream* os) { *os << c.name; }

class BranchRecordEndToEnd : public testing_support::SharedBranchTest,
                             public ::testing::WithParamInterface<BranchRecordCase> {
 protected:
  // The reviewer's clone of main commits a note and force-pushes it as the
  // branch, leaving out what was on it; the commit's id.
  std::string force_push_as_reviewer(const fs::path& origin, const std::string& branch) {
    git(env_.home(), {"clone", "-q", "-b", "main", origin.string(), reviewers_clone().string()});
    return push_from_clone(origin, branch, "notes.md", "Reviewer: a note\n", "Reviewer", kReviewerEmail, true);
  }
};

TEST_P(BranchRecordEndToEnd, KeepsTheReviewersWorkAndNeverPublishesWhatTheyTookOut) {
  const BranchRecordCase& c = GetParam();
  const fs::path checkout = demo::sample_app_checkout(workdir());
  // The first run's commit carries a file of its own besides the fix.
  agent_.set_scenario({{"steps", testing_support::demo_fix_steps(
                                     workdir(), Json::array({testing_support::agent_write_step(
                                                    checkout / "FIRST_RUN.md", "The first run's note.\n")}))}});
  const testing_support::DemoRun first = run_demo(stand_in_fix_road());
  ASSERT_EQ(task_platform_.status(), "SUCCESS") << first.log;
  const fs::path& origin = first.origin;
  const std::string branch = testing_support::pushed_branch(origin, "demo-task-1");
  ASSERT_FALSE(branch.empty()) << first.log;
  const std::string workers = line(git(origin, {"rev-parse", branch}));
  const std::string original_app = testing_support::read_text(testing_support::demo_folder() / "sample-app" / "app.py");

  // The fault brought back on the branch, so that the follow-up's tests fail.
  const std::string reviewers = c.reviewer_force_pushes ? force_push_as_reviewer(origin, branch)
                                                        : push_as_reviewer(origin, branch, "app.py", original_app);
  Json steps = Json::array();
  if (c.agent_fetches_after_the_reviewers_push) {
    steps.push_back(reviewer_pushes_while_the_agent_works(branch));
    steps.push_back({{"shell", "git -C '" + checkout.string() + "' fetch -q origin"}});
  }
  const auto [follow_up, run] = run_follow_up(first, branch, steps);
  ASSERT_FALSE(run.result.timed_out);
  ASSERT_THAT(follow_up.phase_names(), ::testing::Contains("Implement Fix")) << run.log;
  if (c.agent_fetches_after_the_reviewers_push) {
    expect_the_push_refused(origin, branch, reviewers, run.log);
    EXPECT_NE(follow_up.status(), "SUCCESS");
    return;
  }
  // The reviewer's commit as they pushed it, the follow-up's fix on top, and
  // nothing of the first run's commit.
  EXPECT_EQ(follow_up.status(), "SUCCESS") << run.log;
  EXPECT_EQ(line(git(origin, {"rev-parse", branch + "^"})), reviewers) << run.log;
  EXPECT_THAT(git(origin, {"show", branch + ":app.py"}), HasSubstr("query.get(\"name\""));
  EXPECT_FALSE(holds(origin, branch, workers));
  // What the first process pushed was known from the worker's record in the
  // work folder, beside the clone and outside it.
  EXPECT_TRUE(fs::is_regular_file(workdir() / ".pelverin_branches"));
  EXPECT_FALSE(fs::exists(checkout / ".pelverin_branches"));
  EXPECT_FALSE(git_says_yes(origin, {"cat-file", "-e", branch + ":FIRST_RUN.md"}))
      << "the first run's own commit is published again";
  const std::string kept = "refs/rirorer/dropped/" + branch + "/" + workers;
  EXPECT_THAT(run.log, HasSubstr("Commit " + workers.substr(0, 7) + " of demo-org/sample-app, which this worker "
                                 "pushed to " + branch + ", is no longer on the host's " + branch))
      << run.log;
  // The warning's command, run as written, brings the commit back.
  const std::string said = "to get it back: ";
  const std::size_t at = run.log.find(said);
  ASSERT_NE(at, std::string::npos);
  const std::string command = run.log.substr(at + said.size(), run.log.find('\n', at) - at - said.size());
  const process::RunResult ran = process::run({.argv = {"sh", "-c", command}, .cwd = "/"}, std::chrono::seconds(60));
  EXPECT_TRUE(ran.ok()) << command << ": " << ran.stderr_text;
  EXPECT_EQ(line(git(checkout, {"rev-parse", "recovered-" + workers.substr(0, 7)})), workers) << command;
  EXPECT_EQ(line(git(checkout, {"rev-parse", kept})), workers);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BranchRecordEndToEnd,
    ::testing::Values(BranchRecordCase{"TheAgentsFetchAfterTheReviewersPushLeavesTheLeaseAsTheWorkerSawIt", true},
                      BranchRecordCase{"AReviewersForcePushThatLeftOutTheWorkersCommitIsNotUndone", false, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace branch_record
}  // namespace
}  // namespace rirorer::cli
