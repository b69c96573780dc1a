// The operator's own git set-up, as git itself runs it, on the token road
// (the task's repository with an access token): the public program claims
// the demo's task from a platform on loopback, the stand-in agent program
// writes the demo's fix, and the recorded remote is loopback smart HTTP
// that asks for the token after discovery.
//
//   case                                         the task
//   a mirror inside includeIf "gitdir:<work      ends SUCCESS through the mirror
//   folder>/"
//   pushInsteadOf to ssh                         fails; the words name the key and host mode
//   a local-path mirror                          the start-up line and the record's line
//                                                each name it and host mode
//   a push address planted between the check     the branch is on the recorded remote and
//   and the push (a `git` first on PATH          SUCCESS, or the step fails naming both
//   plants it once it has answered the check)    addresses; never SUCCESS for a branch
//                                                that is only elsewhere
//
// In every case the token reaches no server but the recorded remote.
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "cli/token_road.hpp"
#include "support/core/json_value.hpp"
#include "support/process/process.hpp"
#include "testing/fake_platform.hpp"
#include "testing/services/git/smart_http_server.hpp"
#include "testing/task_platform.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace operator_git {

namespace fs = std::filesystem;
using Json = core::Json;
using rirorer::testing::requests_carrying;
using testing_support::demo_git;
using testing_support::DemoRoad;
using testing_support::DemoRun;
using testing_support::lines_naming;
using testing_support::pushed_branch;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kGitToken = "canary-git-token-3f90ae";
constexpr const char* kCloneAddress = "https://github.com/demo-org/sample-app.git";
constexpr const char* kTaskId = "demo-task-1";

class OperatorGitSetup : public testing_support::TokenRoadTest {
 protected:
  // The other git server holds a copy of the repository and takes anonymous pushes.
  OperatorGitSetup()
      : TokenRoadTest({.token = kGitToken, .elsewhere = Elsewhere::TakesAnonymousPushes, .remote_by_name = true}) {}

  fs::path armed() const { return env_.home() / "plant-armed"; }
  fs::path planted() const { return env_.home() / "planted"; }

  std::string elsewhere() const { return elsewhere_->url("demo-org/sample-app.git"); }

  // The run with the operator's `.gitconfig` holding `operators` after the
  // identity (`{origin}` the sample application's bare repository), and
  // each of `files` (a name in the home folder: its text) beside it.
  DemoRun run(const std::string& operators, const std::map<std::string, std::string>& files = {},
              const std::vector<std::string>& path_front = {}) {
    DemoRoad road = token_road([&](const DemoRun& run) {
      auto filled = [&](std::string text) {
        for (std::size_t at; (at = text.find("{origin}")) != std::string::npos;) text.replace(at, 8, run.origin.string());
        return text;
      };
      std::ofstream(gitconfig(), std::ios::app) << filled(operators);
      for (const auto& [name, text] : files) std::ofstream(env_.home() / name) << filled(text);
      std::ofstream(armed()) << "";
    });
    road.path_front = path_front;
    DemoRun done = run_demo(road);
    EXPECT_FALSE(done.result.timed_out);
    EXPECT_EQ(done.result.exit_code, 0) << done.result.err;
    return done;
  }

  // The token went to the recorded remote alone.
  void expect_token_only_at_the_remote() const {
    EXPECT_THAT(requests_carrying(elsewhere_->requests(), kGitToken), IsEmpty()) << "the token reached the other host";
    EXPECT_THAT(requests_carrying(platform_.requests(), kGitToken), IsEmpty()) << "the token reached the platform";
  }
};

// The rewrite holds for the work folder only: a resolution outside it would
// record the public address and allow https alone, and the clone, which
// takes the rewrite, would be refused.
TEST_F(OperatorGitSetup, MirrorInsideIncludeIfGitdirOfTheWorkFolderEndsSuccessThroughTheMirror) {
  const DemoRun done =
      run("[includeIf \"gitdir:" + workdir().string() + "/\"]\n\tpath = " + (env_.home() / "mirror.inc").string() + "\n",
          {{"mirror.inc", "[url \"" + recorded() + "\"]\n\tinsteadOf = " + kCloneAddress + "\n"}});
  EXPECT_EQ(task_platform_.status(), "SUCCESS") << done.log;
  const std::string branch = pushed_branch(done.origin, kTaskId);
  ASSERT_FALSE(branch.empty()) << done.log;
  EXPECT_EQ(demo_git(done.origin, {"diff", "--name-only", "main.." + branch}), "app.py\n");
  EXPECT_THAT(requests_carrying(remote_.requests(), kGitToken), Not(IsEmpty())) << "the mirror was not used";
  EXPECT_THAT(done.log, Not(HasSubstr("not allowed")));
  expect_token_only_at_the_remote();
}

// The token road pushes with the token over HTTP(S): the push fails, in
// words that lead the operator to their key and the road that fits it.
TEST_F(OperatorGitSetup, PushInsteadOfToSshOnTheTokenRoadFailsNamingTheKeyAndHostMode) {
  clone_address_is_the_remote();
  const std::string key = "url.ssh://localhost/demo-org/sample-app.git.pushInsteadOf";
  const DemoRun done = run("[url \"ssh://localhost/demo-org/sample-app.git\"]\n\tpushInsteadOf = " + recorded() + "\n");
  EXPECT_NE(task_platform_.status(), "SUCCESS") << done.log;
  EXPECT_EQ(pushed_branch(done.origin, kTaskId), "");
  EXPECT_THAT(lines_naming(done.log, {"uses 'ssh'", key, "host mode"}), Not(IsEmpty())) << done.log;
  expect_token_only_at_the_remote();
}

// The road is the task's, unknown at start-up: the start says it of the
// rewrite, and the task of its record when the record is made.
TEST_F(OperatorGitSetup, LocalPathMirrorOnTheTokenRoadIsNamedAtStartAndWhenTheRecordIsMade) {
  const DemoRun done = run("[url \"{origin}\"]\n\tinsteadOf = " + std::string(kCloneAddress) + "\n");
  const std::string key = "url." + done.origin.string() + ".insteadOf";
  EXPECT_THAT(lines_naming(done.log, {"WARNING", "The operator's git configuration rewrites", key, "host mode"}),
              Not(IsEmpty()))
      << done.log;
  EXPECT_THAT(lines_naming(done.log, {"WARN", "The remote recorded for " + clone().string() + " is " +
                                                  done.origin.string(),
                                      key, "host mode"}),
              Not(IsEmpty()))
      << done.log;
  expect_token_only_at_the_remote();
}

// A push address planted in the clone right after the check of the push's
// addresses answered.
struct LatePlant {
  std::string name;
  // The arguments of `git config` that plant it ({recorded_base},
  // {elsewhere_base}, {elsewhere}).
  std::vector<std::string> config;
};
void PrintTo(const LatePlant& c, std::ostream* os) { *os << c.name; }

class LatePushPlant : public OperatorGitSetup, public ::testing::WithParamInterface<LatePlant> {
 protected:
  // A `git` first on PATH that runs the real one and, the first time it has
  // answered `remote get-url --push --all`, plants the row's key in the
  // repository that call named.
  fs::path planting_git() const {
    const fs::path folder = env_.home() / "planting-git";
    fs::create_directories(folder);
    std::string config;
    for (std::string arg : GetParam().config) {
      for (const auto& [name, value] : std::map<std::string, std::string>{
               {"{recorded_base}", recorded_base()},
               {"{elsewhere_base}", elsewhere_->origin() + "/"},
               {"{elsewhere}", elsewhere()}})
        for (std::size_t at; (at = arg.find(name)) != std::string::npos;) arg.replace(at, name.size(), value);
      config += " '" + arg + "'";
    }
    const std::string real = *process::find_program("git");
    std::ofstream(folder / "git") << "#!/bin/sh\n"
                                  << "'" << real << "' \"$@\"\nstatus=$?\n"
                                  << "case \" $* \" in *' remote get-url --push --all '*)\n"
                                  << "  if rm '" << armed().string() << "' 2>/dev/null; then\n"
                                  << "    '" << real << "' config" << config << " && : > '" << planted().string()
                                  << "'\n  fi;;\nesac\nexit $status\n";
    fs::permissions(folder / "git", fs::perms::owner_all);
    return folder;
  }
};

TEST_P(LatePushPlant, BranchIsOnTheRecordedRemoteOrTheStepFailsNamingBothAddresses) {
  clone_address_is_the_remote();
  const DemoRun done = run("", {}, {planting_git().string()});
  ASSERT_TRUE(fs::exists(planted())) << "the key was not planted\n" << done.log;
  const std::string branch = pushed_branch(done.origin, kTaskId);
  if (task_platform_.status() == "SUCCESS") {
    ASSERT_FALSE(branch.empty()) << "SUCCESS for a branch that is not on the recorded remote\n" << done.log;
    EXPECT_EQ(demo_git(done.origin, {"diff", "--name-only", "main.." + branch}), "app.py\n");
  } else {
    EXPECT_THAT(lines_naming(done.log, {recorded(), elsewhere()}), Not(IsEmpty()))
        << "no line names both addresses\n"
        << done.log;
  }
  expect_token_only_at_the_remote();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LatePushPlant,
    ::testing::Values(LatePlant{"RemoteOriginPushUrl", {"remote.origin.pushurl", "{elsewhere}"}},
                      LatePlant{"PushInsteadOfOfTheRecordedUrl",
                                {"url.{elsewhere_base}.pushInsteadOf", "{recorded_base}"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace operator_git
}  // namespace
}  // namespace rirorer::cli
