// The git-bisect road with its switch passed as false: a real history whose
// first bad commit is known, the platform on loopback answering the last
// successful run, and a stand-in for the platform's test-running tool first
// on PATH that fails while the bug is in the working copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "services/quorvelta/api/quorvelta_api_service_impl.hpp"
#include "services/quorvelta/cli/quorvelta_cli_service_impl.hpp"
#include "support/core/clock.hpp"
#include "support/graph/state.hpp"
#include "testing/fake_platform.hpp"
#include "testing/log_capture.hpp"
#include "testing/services/quorvelta/api/loopback_platform_api.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/node_action/fix_issue/evaluate_git_bisect_node.hpp"
#include "workflow/node_action/fix_issue/start_git_bisect_node.hpp"
#include "testing/workflow/customer_project_manager/real_projects.hpp"
#include "workflow/state/failure_markers.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using rirorer::testing::FakePlatform;
using rirorer::testing::FakeReply;
using rirorer::testing::ScopedEnv;
using testing::RealProjects;

// Drives a git bisect from start to result over five real commits, of which the third is the first
// to contain the bug. The start node asks the loopback platform for the last successful run and
// opens the bisect; the evaluate node is then invoked repeatedly, each update merged into the
// state, until it clears perform_git_bisect. The good or bad verdict comes from a shell script
// found through PATH, which looks at the file currently checked out. The constructor has to build
// the history, push it and clone through the manager before a node runs. The other tests cover an
// evaluation that fails and the switch left at its default.
constexpr const char* kBisectSuite = "suite-7";

class GitBisect : public ::testing::Test {
 protected:
  GitBisect() {
    projects.add("app");
    // Commits of 1 to 5 January 2024; the third brings the bug.
    for (int day = 1; day <= 5; ++day) {
      const std::string date = "2024-01-0" + std::to_string(day) + "T10:00:00+00:00";
      // Both variables last until the end of this loop pass, so the commit made below gets this
      // date as author and as committer date. Without them all five commits would carry the
      // present time and could not be placed around the last successful run.
      ScopedEnv author("GIT_AUTHOR_DATE", date.c_str());
      ScopedEnv committer("GIT_COMMITTER_DATE", date.c_str());
      // Days 3, 4 and 5 contain the word "bug" and days 1 and 2 do not, so exactly one change from
      // good to bad exists in the history.
      projects.write("app", "app.txt", day >= 3 ? "release " + std::to_string(day) + " with bug\n"
                                                : "release " + std::to_string(day) + "\n");
      projects.in("app", {"add", "app.txt"});
      projects.in("app", {"commit", "-m", "day " + std::to_string(day)});
      // Day n is stored at index n - 1: the first bad commit of day 3 is commits[2] and the newest
      // is commits[4].
      commits.push_back(projects.in("app", {"rev-parse", "HEAD"}));
    }
    // On the origin, as the set-up of a reused clone checks out the newest main.
    projects.in("app", {"push", "-q", "origin", "HEAD:main"});
    manager = projects.manager();
    manager->clone_repositories();  // sets the runner up: its entry point
    // The reported run, at noon on 2 January, lies after that day's commit at 10:00 and before the
    // one of 3 January, so the last good commit is the second.
    platform.on("POST", "/api2/api/v1/rirorer/tasks/" + std::string(kBisectSuite) + "/last_successful_step_run",
                {FakeReply::data({{"testCaseUuid", "tc-1"}, {"createdAt", "2024-01-02T12:00:00.000"}})});
    // The tool fails the run while the bug is in the working copy.
    const std::string tool = tools.write("bin/quorvelta",
                                         "#!/bin/bash\ngrep -q bug '" + projects.dir("app") +
                                             "/app.txt' && echo 'Error: Run failed'\nexit 0\n")
                                 .string();
    // The script needs the execute bit to be started as a command. It exits with 0 in both cases,
    // so a failed run can be told only from the "Error: Run failed" text it prints.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(tools.path() / "cli");
  }

  std::shared_ptr<services::quorvelta::QuorveltaApiService> api() {
    return rirorer::testing::loopback_platform_api(platform, kBisectSuite);
  }
  std::shared_ptr<services::quorvelta::QuorveltaCliService> cli() {
    return std::make_shared<services::quorvelta::QuorveltaCliServiceImpl>(tools.str() + "/cli", "suite-token", kBisectSuite);
  }
  // The uuid tc-1 ties the pieces together: it stands in the platform's reply, in the affected
  // test case and in test_cases_uuid. The failing step's description is what the platform must
  // later be asked about.
  static FixTaskState failing_task() {
    data::Step step;
    step.stepDescription = "Open the cart";
    step.stepNumber = 2;
    step.failingStep = true;
    data::AffectedTestCase test_case;
    test_case.name = "Cart";
    test_case.uuid = "tc-1";
    test_case.stepsToReproduce = std::vector<data::Step>{step};
    data::Error error;
    error.affectedTestCases = std::vector<data::AffectedTestCase>{test_case};
    FixTaskState state;
    state.test_cases_run_errors = std::vector<data::Error>{error};
    state.test_cases_uuid = std::vector<std::string>{"tc-1"};
    return state;
  }
  // Git keeps this file while a bisect is in progress and removes it on reset.
  bool bisect_open() const { return std::filesystem::exists(projects.dir("app") + "/.git/BISECT_START"); }

  RealProjects projects;
  std::vector<std::string> commits;
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> manager;
  FakePlatform platform;
  rirorer::testing::TempDir tools;
  // Must stay below tools, whose path it reads, and is destroyed first, so PATH is restored before
  // the folder goes. As a member it is set before the constructor body runs; the old PATH is kept
  // behind the script's folder so that git is still found.
  ScopedEnv path{"PATH", (tools.str() + "/bin:" + std::getenv("PATH")).c_str()};
};

TEST_F(GitBisect, FindsTheFirstBadCommitAndResetsTheBisect) {
  FixTaskState state = failing_task();
  state = state::merge_fix_issue_state(state, StartGitBisectNode(api(), manager, false).invoke(state));
  ASSERT_EQ(state.perform_git_bisect, true);
  EXPECT_EQ(state.main_test_cases_to_be_fixed->size(), 1u);
  EXPECT_TRUE(bisect_open());
  const std::vector<rirorer::testing::RecordedRequest> asked = platform.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].json()["step"], "Open the cart");

  EvaluateGitBisectNode evaluate(cli(), manager);
  int steps = 0;
  // The counter allows at most five evaluations, so a node that never clears the flag fails the
  // check after the loop and does not hang. With day 2 good and day 5 bad, only days 3 and 4 are
  // left to try.
  while (state.perform_git_bisect.value_or(false) && steps++ < 5) {
    const FixTaskState update = evaluate.invoke(state);
    // An evaluation that goes on and one that ends the search may set different keys, so just the
    // first key is fixed here.
    EXPECT_EQ(graph::keys_present(update).front(), "perform_git_bisect");
    state = state::merge_fix_issue_state(state, update);
  }

  EXPECT_EQ(state.perform_git_bisect, false);
  ASSERT_TRUE(state.first_bad_commit);
  EXPECT_THAT(*state.first_bad_commit, StartsWith(commits[2] + " is the first bad commit"));
  EXPECT_FALSE(bisect_open());
  // The reset must also put the clone back on the newest commit, not leave it on the last one
  // tried.
  EXPECT_EQ(projects.in("app", {"rev-parse", "HEAD"}), commits[4]);
}

TEST_F(GitBisect, AFailingEvaluationEndsTheLoopAndTheBisect) {
  FixTaskState state = failing_task();
  state = state::merge_fix_issue_state(state, StartGitBisectNode(api(), manager, false).invoke(state));
  ASSERT_TRUE(bisect_open());
  // Emptied only after the bisect was opened, so the failure happens during the evaluation and the
  // open bisect has to be cleaned up.
  state.test_cases_uuid = std::vector<std::string>{};  // the rerun refuses an empty list
  rirorer::testing::LogCapture log("rirorer.workflow.node_action.fix_issue.evaluate_git_bisect_node");

  const FixTaskState update = EvaluateGitBisectNode(cli(), manager).invoke(state);

  // No first_bad_commit may be reported for a search that broke off.
  EXPECT_EQ(graph::keys_present(update), std::vector<std::string>{"perform_git_bisect"});
  EXPECT_EQ(update.perform_git_bisect, false);
  EXPECT_FALSE(bisect_open());
  EXPECT_THAT(log.messages(logging::ERROR_UI).at(0), HasSubstr("requires at least one uuid"));
}

TEST_F(GitBisect, TheSwitchOnItsDefaultTouchesNeitherThePlatformNorGit) {
  // Leaves out the third argument, so the switch's default applies; the node still writes false,
  // which keeps the evaluation loop from starting.
  const FixTaskState update = StartGitBisectNode(api(), manager).invoke(FixTaskState{});
  EXPECT_EQ(graph::keys_present(update), std::vector<std::string>{"perform_git_bisect"});
  EXPECT_EQ(update.perform_git_bisect, false);
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_FALSE(bisect_open());
}

}  // namespace
}  // namespace rirorer::workflow::node_action
