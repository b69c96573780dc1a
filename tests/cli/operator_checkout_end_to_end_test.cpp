// The operator's own checkouts (--project-path) through the public program:
// the demo's task names no repositories, so the worker takes the
// checkouts as they are; their origins are bare repositories served over
// HTTP on loopback, so that each checkout's remote names its repository;
// the operator's `gh` is logged in; the stand-in agent program is `claude`
// in the implementation step.
//
//   row                                        the operator's work          afterwards
//   a follow-up on the pull request's branch   an unstaged README.md edit   the rollback reset them; the
//     the last run left checked out, its         and a staged CHANGELOG.md    warning's command, run as
//     tests failing                              edit, made after that run    written, brings both back
//   a second checkout the task leaves          an unstaged README.md edit,  the agent touches nothing there:
//     read-only                                  a staged new file, an        all as it was, no violation;
//                                                untracked scratch.txt        the agent adds a file there: only
//                                                                             that file removed, one violation
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "support/core/json_value.hpp"
#include "support/process/process.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace operator_checkout {

namespace fs = std::filesystem;
using Json = core::Json;
using testing_support::demo_git;
using testing_support::DemoRoad;
using testing_support::DemoRun;
using testing_support::line_with;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr const char* kOperatorsFolder = "holds uncommitted changes or untracked files, which this task's commit will carry:";
constexpr const char* kReverted = "Reverted unauthorized changes to read-only repository";
constexpr const char* kViolation = "Read-only violation #";
constexpr const char* kCredential = "host-credential-7070";

class OperatorCheckout : public testing_support::StandInFixTest {
 protected:
  explicit OperatorCheckout(const std::function<void(Json&)>& edit_task)
      : StandInFixTest([edit_task](Json& task) {
          task["settings"]["repositories"] = Json::array();
          edit_task(task);
        }) {}

  fs::path checkout() const { return env_.home() / "checkouts" / "sample-app"; }

  // The road to the checkout, `gh` answering `rules` first.
  DemoRoad road(const Json& rules = Json::array()) {
    const fs::path gh_scenario = env_.home() / "gh-logged-in.json";
    testing_support::write_logged_in_gh(gh_scenario, rules);
    DemoRoad road = stand_in_fix_road();
    road.project_path = checkout().string();
    road.origin_files = {{"CHANGELOG.md", "# Changes\n"}};
    road.env = {{"FAKE_GH_SCENARIO", gh_scenario.string()}};
    return road;
  }

  // The origin served, and the operator's checkout of it made.
  void serve_and_check_out(const DemoRun& run) {
    served_ = testing_support::serve_demo_origin(run.origin, env_.home() / "served", kCredential);
    fs::create_directories(checkout().parent_path());
    demo_git(checkout().parent_path(), {"clone", "-q", served_.url, checkout().string()});
  }

  // The agent's step: `first`, then its attempt at app.py, which never
  // mends the page.
  void agent_tries(Json first = Json::array()) {
    agent_.set_scenario({{"steps", testing_support::demo_attempt_steps(checkout() / "app.py", std::move(first))}});
  }

  static std::string status_of(const fs::path& folder) {
    return demo_git(folder, {"status", "--porcelain", "--untracked-files=all"});
  }
  static std::string contents_of(const fs::path& folder, const std::vector<std::string>& files) {
    std::string all;
    for (const std::string& file : files)
      all += file + ": " + (fs::exists(folder / file) ? testing_support::read_text(folder / file) : "(none)\n");
    return all;
  }

  testing_support::ServedDemoOrigin served_;
};

// ---- a follow-up on the operator's checkout -------------------------------------------------------

// The state the task's first run left: the checkout on the pull request's
// branch, whose one commit is on the host. The platform then asks for an
// update; the application counts as started already and nothing answers for
// it, so the follow-up's test runs fail until the rollback resets the
// checkout to the branch; the task is stopped right after it.
class FollowUpOnTheOperatorsCheckout : public OperatorCheckout {
 protected:
  static constexpr const char* kBranch = "fix-issue-demo-task-1-0a1b2c3d";

  FollowUpOnTheOperatorsCheckout()
      : OperatorCheckout([](Json& task) {
          task["status"] = "UPDATES_REQUESTED";
          task["result"] = {{"pullRequests", Json::array({{{"url", "https://github.com/demo-org/sample-app/pull/1"},
                                                           {"repoName", "demo-org/sample-app"},
                                                           {"title", "fix: the greeting"}}})}};
        }) {}

  DemoRoad follow_up_road() {
    const Json pull_request = {{"title", "fix: the greeting"}, {"body", ""}, {"headRefName", kBranch},
                               {"commits", Json::array()}, {"files", Json::array()}};
    DemoRoad road = this->road(Json::array({{{"prefix", {"pr", "view"}}, {"json", pull_request}}}));
    road.workflow_config = (env_.home() / "already_started.json").string();
    std::ofstream(road.workflow_config) << Json{{"startup_strategy", "USING_SH_STARTUP_SCRIPT"},
                                                {"app_already_started", true}}
                                               .dump();
    road.before_start = [this](const DemoRun& run) {
      serve_and_check_out(run);
      demo_git(checkout(), {"checkout", "-q", "-b", kBranch});
      std::ofstream(checkout() / "app.py", std::ios::app) << "# The first run's change\n";
      demo_git(checkout(), {"commit", "-q", "-am", "fix: the greeting"});
      demo_git(checkout(), {"push", "-q", run.origin.string(), kBranch});
      demo_git(checkout(), {"fetch", "-q", "origin"});
      // The operator's work since.
      std::ofstream(checkout() / "README.md", std::ios::app) << "An unstaged line of the operator's\n";
      std::ofstream(checkout() / "CHANGELOG.md", std::ios::app) << "- A staged line of the operator's\n";
      demo_git(checkout(), {"add", "CHANGELOG.md"});
      status_before_ = status_of(checkout());
      contents_before_ = contents_of(checkout(), kFiles);
    };
    return road;
  }

  const std::vector<std::string> kFiles = {"README.md", "CHANGELOG.md"};
  std::string status_before_;
  std::string contents_before_;
};

TEST_F(FollowUpOnTheOperatorsCheckout, TheWarningsCommandBringsTheOperatorsEditsBackAfterTheRollback) {
  agent_tries();
  task_platform_.stop_after_phase("Rollback Changes");
  const DemoRun run = run_demo(follow_up_road());

  ASSERT_FALSE(run.result.timed_out);
  const std::vector<std::string> phases = task_platform_.phase_names();
  ASSERT_THAT(phases, ::testing::Contains("Checkout PR Branch")) << run.log;
  ASSERT_THAT(phases, ::testing::Contains("Rollback Changes")) << run.log;
  EXPECT_THAT(phases, Not(::testing::Contains("Create Branch")));
  // The rollback reset the operator's edits with the attempt.
  EXPECT_EQ(demo_git(checkout(), {"branch", "--show-current"}), std::string(kBranch) + "\n");
  EXPECT_EQ(status_of(checkout()), "") << run.log;

  const std::string warning = line_with(run.log, kOperatorsFolder);
  EXPECT_THAT(warning, HasSubstr("'CHANGELOG.md'")) << run.log;
  EXPECT_THAT(warning, HasSubstr("'README.md'"));
  std::smatch command;
  ASSERT_TRUE(std::regex_search(warning, command, std::regex("`(git -C [^`]+ stash apply --index [0-9a-f]{40})`")))
      << warning;
  const process::RunResult applied =
      process::run({.argv = {"/bin/sh", "-c", command[1].str()}, .cwd = env_.home().string()}, 60s);
  EXPECT_TRUE(applied.status.ok()) << command[1] << ": " << applied.stdout_text << applied.stderr_text;
  EXPECT_EQ(status_of(checkout()), status_before_);
  EXPECT_EQ(contents_of(checkout(), kFiles), contents_before_);
}

// ---- a second checkout the task leaves read-only ---------------------------------------------------

// The task names no repositories and takes two checkouts: the sample
// application, the runner, and the operator's docs-site, which the user's
// selection leaves read-only. The docs-site checkout holds the operator's
// work; the task is stopped after the implementation step, after which the
// read-only guard has run.
struct ReadOnlyCase {
  std::string name;
  bool agent_writes_there;  // the agent's step adds agents.txt to the docs-site checkout
};
void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class ReadOnlyOperatorsCheckout : public OperatorCheckout, public ::testing::WithParamInterface<ReadOnlyCase> {
 protected:
  ReadOnlyOperatorsCheckout()
      : OperatorCheckout([](Json& task) {
          task["userInputs"]["selectedRepositoryIds"] = Json::array({"demo-org/sample-app"});
        }) {}

  fs::path docs() const { return env_.home() / "checkouts" / "docs-site"; }

  DemoRoad read_only_road() {
    DemoRoad road = this->road();
    road.more_arguments = {"--project-path", docs().string(), "--runner-repo", "demo-org/sample-app"};
    road.before_start = [this](const DemoRun& run) {
      serve_and_check_out(run);
      // The docs-site origin beside the sample application's, served alike.
      const fs::path origin = env_.home() / "docs-site.git";
      demo_git(env_.home(), {"init", "-q", "--bare", origin.string()});
      const fs::path scratch = env_.home() / "docs-scratch";
      demo_git(env_.home(), {"clone", "-q", origin.string(), scratch.string()});
      std::ofstream(scratch / "README.md") << "# Docs\n";
      demo_git(scratch, {"add", "README.md"});
      demo_git(scratch, {"commit", "-q", "-m", "Docs"});
      demo_git(scratch, {"push", "-q", "origin", "HEAD:main"});
      fs::create_directory_symlink(origin, env_.home() / "served" / "demo-org" / "docs-site.git");
      std::string url = served_.url;
      url.replace(url.rfind("sample-app.git"), 14, "docs-site.git");
      demo_git(docs().parent_path(), {"clone", "-q", url, docs().string()});
      // The operator's work there.
      std::ofstream(docs() / "README.md", std::ios::app) << "An unstaged line of the operator's\n";
      fs::create_directories(docs() / "notes");
      std::ofstream(docs() / "notes" / "plan.md") << "A staged new file of the operator's\n";
      demo_git(docs(), {"add", "notes/plan.md"});
      std::ofstream(docs() / "scratch.txt") << "The operator's untracked scratch\n";
      status_before_ = status_of(docs());
      contents_before_ = contents_of(docs(), kFiles);
    };
    return road;
  }

  const std::vector<std::string> kFiles = {"README.md", "notes/plan.md", "scratch.txt", "agents.txt"};
  std::string status_before_;
  std::string contents_before_;
};

TEST_P(ReadOnlyOperatorsCheckout, TheGuardRevertsOnlyWhatTheAgentsStepChanged) {
  const ReadOnlyCase& c = GetParam();
  Json first = Json::array();
  if (c.agent_writes_there) first.push_back(testing_support::agent_write_step(docs() / "agents.txt", "The agent's\n"));
  agent_tries(first);
  task_platform_.stop_after_phase("Implement Fix");
  const DemoRun run = run_demo(read_only_road());

  ASSERT_FALSE(run.result.timed_out);
  ASSERT_THAT(task_platform_.phase_names(), ::testing::Contains("Implement Fix")) << run.log;
  EXPECT_EQ(status_of(docs()), status_before_) << run.log;
  EXPECT_EQ(contents_of(docs(), kFiles), contents_before_);
  EXPECT_FALSE(fs::exists(docs() / "agents.txt"));
  if (!c.agent_writes_there) {
    EXPECT_THAT(run.log, Not(HasSubstr(kReverted)));
    EXPECT_THAT(run.log, Not(HasSubstr(kViolation)));
    return;
  }
  EXPECT_THAT(run.log, HasSubstr(std::string(kReverted) + ": demo-org/docs-site; put back as before the agent's step: "
                                                          "['agents.txt']"));
  EXPECT_THAT(run.log, HasSubstr(std::string(kViolation) + "1/3: reverted changes in ['demo-org/docs-site']"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadOnlyOperatorsCheckout,
                         ::testing::Values(ReadOnlyCase{"TheAgentLeavesItAlone", false},
                                           ReadOnlyCase{"TheAgentAddsAFileThere", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace operator_checkout
}  // namespace
}  // namespace rirorer::cli
