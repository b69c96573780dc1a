// The names of the files a task changes, and a listing of them that git
// refuses, through the public program: it claims the demo's task from a
// platform on loopback, the origin is a local bare repository behind the
// task's GitHub address, and the stand-in agent program writes the demo's
// fix in the implementation step.
//
//   row                                        what the task meets            what it does
//   a name outside ASCII and one holding a     the agent changes both         lists (the implementation
//     line feed                                                                 step's record of changed
//                                                                               files), commits and pushes
//                                                                               each under its own name
//   a .gitmodules that git rejects, written    the commit step's listing      the task does not end SUCCESS:
//     by the application's start script          fails                          it fails naming git's reason;
//     (after the fix, before the commit)                                        the next task of the clone
//                                                                               sets the file aside and pushes
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "support/core/json_value.hpp"
#include "testing/task_platform.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace path_names {

namespace fs = std::filesystem;
using Json = core::Json;
using testing_support::demo_git;
using testing_support::pushed_branch;
using testing_support::DemoRoad;
using testing_support::DemoRun;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kNonAscii = "données.py";
constexpr const char* kLineFeed = "new\nline.txt";
constexpr const char* kGitsReason = "invalid value for 'submodule.lib.update'";

// The records of a NUL-separated listing.
std::vector<std::string> records(const std::string& listing) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t end = listing.find('\0', at);
    out.push_back(listing.substr(at, end - at));
    at = end == std::string::npos ? listing.size() : end + 1;
  }
  return out;
}

class PathNames : public testing_support::StandInFixTest {
 protected:
  fs::path clone() const { return workdir() / "sample-app"; }
};

TEST_F(PathNames, ANonAsciiNameAndANameWithALineFeedAreCommittedAndPushedUnderTheirOwnNames) {
  agent_.set_scenario({{"steps", testing_support::demo_fix_steps(
                                     workdir(), Json::array({testing_support::agent_write_step(clone() / kNonAscii,
                                                                                               "greeting = 'salut'\n"),
                                                             testing_support::agent_write_step(clone() / kLineFeed,
                                                                                               "a new file\n")}))}});
  DemoRoad road = stand_in_fix_road();
  road.origin_files = {{kNonAscii, "greeting = 'hello'\n"}};

  const DemoRun run = run_demo(road);

  EXPECT_EQ(task_platform_.status(), "SUCCESS") << run.log;
  const std::string branch = pushed_branch(run.origin, "demo-task-1");
  ASSERT_FALSE(branch.empty()) << run.log;
  EXPECT_THAT(records(demo_git(run.origin, {"diff", "--name-only", "-z", "main.." + branch})),
              ::testing::UnorderedElementsAre("app.py", kNonAscii, kLineFeed));
  EXPECT_EQ(demo_git(run.origin, {"show", branch + ":" + kNonAscii}), "greeting = 'salut'\n");
  EXPECT_EQ(demo_git(run.origin, {"show", branch + ":" + kLineFeed}), "a new file\n");
  // Listed under their own names: the implementation step's record of the
  // files it changed holds each as a file it could read.
  std::map<std::string, Json> recorded;
  std::istringstream progress(testing_support::read_text(workdir() / ".pelverin" / "progress.json"));
  for (std::string line; std::getline(progress, line);) {
    const Json entry = Json::parse(line);
    if (entry.value("phase", "") != "implement") continue;
    for (const Json& file : entry.at("files_modified")) recorded[file.at("path").get<std::string>()] = file;
  }
  for (const char* name : {"app.py", kNonAscii, kLineFeed}) {
    const std::string path = (clone() / name).string();
    ASSERT_TRUE(recorded.contains(path)) << path;
    EXPECT_TRUE(recorded.at(path).at("hash_after").is_string()) << recorded.at(path).dump();
  }
  EXPECT_EQ(recorded.size(), 3u);
  expect_nothing_left(run);
}

class RejectedGitmodules : public testing_support::StandInFixTest {
 protected:
  RejectedGitmodules()
      : StandInFixTest([](Json& task) { task["settings"]["repositories"][0]["startupFile"] = "run.sh"; }) {}

  fs::path clone() const { return workdir() / "sample-app"; }
  fs::path armed() const { return env_.home() / "plant-armed"; }
  fs::path marker() const { return env_.home() / "update-command-ran"; }

  // main records a submodule "lib" (never checked out); the start script
  // adds an update command to its .gitmodules, once while armed, which git
  // refuses to read from that file.
  DemoRoad road() {
    DemoRoad road = stand_in_fix_road();
    road.origin_files = {{"run.sh", "#!/bin/sh\ncd \"$(dirname \"$0\")\"\nif rm '" + armed().string() +
                                        "' 2>/dev/null; then\n  printf '\\tupdate = !touch %s\\n' '" +
                                        marker().string() + "' >> .gitmodules\nfi\nexec python3 app.py\n"}};
    tell_leak_check_of_libgit2s_regexp_leak(road);
    road.before_start = [this](const DemoRun& run) {
      const fs::path scratch = env_.home() / "scratch";
      if (fs::exists(scratch)) return;
      demo_git(env_.home(), {"clone", "-q", run.origin.string(), scratch.string()});
      const std::string head = demo_git(scratch, {"rev-parse", "HEAD"});
      demo_git(scratch,
               {"update-index", "--add", "--cacheinfo", "160000," + head.substr(0, head.size() - 1) + ",lib"});
      std::ofstream(scratch / ".gitmodules") << "[submodule \"lib\"]\n\tpath = lib\n\turl = ./lib\n";
      demo_git(scratch, {"add", ".gitmodules"});
      demo_git(scratch, {"commit", "-q", "-m", "The library"});
      demo_git(scratch, {"push", "-q", "origin", "HEAD:main"});
    };
    return road;
  }
};

TEST_F(RejectedGitmodules, AtTheTestRunFailsTheTaskNamingGitsReasonAndTheNextTaskSetsItAside) {
  std::ofstream(armed()) << "";
  const DemoRun first = run_demo(road());

  ASSERT_FALSE(fs::exists(armed())) << "the start script did not run: " << first.log;
  EXPECT_NE(task_platform_.status(), "SUCCESS") << first.log;
  EXPECT_THAT(first.log, HasSubstr(kGitsReason));
  // The platform is told why: the commit's phase ends in failure, and its
  // log names git's reason.
  const std::vector<std::string> phases = task_platform_.phase_names();
  const auto commit = std::find(phases.begin(), phases.end(), "Git Commit");
  ASSERT_NE(commit, phases.end()) << first.log;
  const std::string phase = "/api/v1/rirorer/tasks/demo-task-1/phases/phase-" +
                            std::to_string(commit - phases.begin() + 1);
  std::string reported;
  for (const Json& body : bodies("PATCH", phase)) reported += body.dump();
  for (const Json& body : bodies("POST", phase + "/logs")) reported += body.dump();
  EXPECT_THAT(reported, HasSubstr("FAILURE"));
  EXPECT_THAT(reported, HasSubstr(kGitsReason));
  EXPECT_EQ(pushed_branch(first.origin, "demo-task-1"), "") << first.log;
  EXPECT_FALSE(fs::exists(marker()));

  rirorer::testing::TaskPlatform next = serve_task("demo-task-2");
  const DemoRun run = run_again(road(), first);

  EXPECT_THAT(bodies("POST", "/api/v1/rirorer/tasks/demo-task-2/refuse"), ::testing::IsEmpty()) << run.log;
  EXPECT_EQ(next.status(), "SUCCESS") << run.log;
  const std::string branch = pushed_branch(run.origin, "demo-task-2");
  ASSERT_FALSE(branch.empty()) << run.log;
  EXPECT_EQ(demo_git(run.origin, {"diff", "--name-only", "main.." + branch}), "app.py\n");
  EXPECT_THAT(run.log, HasSubstr("so the entry holds that file as .gitmodules.rejected-by-git"));
  EXPECT_THAT(run.log, HasSubstr(kGitsReason));
  EXPECT_THAT(testing_support::read_text(clone() / ".gitmodules"), Not(HasSubstr("update")));
  EXPECT_FALSE(fs::exists(marker()));
  expect_nothing_left(run);
}

}  // namespace path_names
}  // namespace
}  // namespace rirorer::cli
