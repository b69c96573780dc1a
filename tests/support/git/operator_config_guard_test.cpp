// What a run's own programs write into the operator's git configuration, and
// the worker's next git command meeting it, through real git: what steers
// git goes back as it stood when the run started, the file as found is kept
// beside it, and everything else stays as written.
#include "support/git/operator_config_guard.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/git/git_program.hpp"
#include "support/process/process.hpp"
#include "testing/log_capture.hpp"
#include "testing/support/git/operator_home.hpp"

namespace rirorer::git {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class OperatorConfigGuard : public ::testing::Test, public testing::OperatorHome {
 protected:
  OperatorConfigGuard() { set_operator_config_lock_wait(std::chrono::milliseconds(0), std::chrono::milliseconds(0)); }
  ~OperatorConfigGuard() override {
    set_operator_config_lock_wait(std::chrono::milliseconds(2000), std::chrono::milliseconds(50));
  }

 public:
  // What the operator's global scope says now, read by a command that
  // itself comes after the put-back.
  std::string global_entries() const {
    return run_git_program({.args = {"config", "--global", "--list"}, .cwd = "/"}).stdout_text;
  }
  // The copies of `relative` as found, kept beside it.
  std::vector<std::string> copies_of(const std::string& relative) const {
    std::vector<std::string> found;
    const fs::path file = at(relative);
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
      if (entry.path().filename().string().starts_with(file.filename().string() + ".changed-during-run-"))
        found.push_back(entry.path().string());
    return found;
  }

};

struct PlantCase {
  std::string name;
  std::string before;  // ~/.gitconfig at the run's start; "-" for none
  std::function<void(const OperatorConfigGuard&)> plant;
  std::string after;   // ~/.gitconfig after the next command; "-" for none
  bool put_back;       // a warning and a copy as found
};
void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class PlantTest : public OperatorConfigGuard, public ::testing::WithParamInterface<PlantCase> {
 public:
  void plant_with(const std::function<void(const OperatorConfigGuard&)>& plant) const { plant(*this); }
};

const std::string kOperator = "[user]\n\tname = Operator\n[credential]\n\thelper = store\n";

TEST_P(PlantTest, WhatSteersGitGoesBackAndTheRestStays) {
  const PlantCase& c = GetParam();
  if (c.before != "-") write(".gitconfig", c.before);
  testing::LogCapture log("rirorer.git.operator_config");
  const auto run = OperatorConfigRun::begin();
  ASSERT_NE(run, nullptr);
  plant_with(c.plant);
  const std::string planted = fs::exists(at(".gitconfig")) ? read(".gitconfig") : "";

  global_entries();

  if (c.after == "-") {
    EXPECT_FALSE(fs::exists(at(".gitconfig")));
  } else {
    EXPECT_EQ(read(".gitconfig"), c.after);
  }
  if (c.put_back) {
    ASSERT_EQ(copies_of(".gitconfig").size(), 1u);
    const std::string copy = copies_of(".gitconfig")[0];
    std::ifstream in(copy);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), planted);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_THAT(log.messages()[0], HasSubstr(at(".gitconfig")));
    EXPECT_THAT(log.messages()[0], HasSubstr(copy));
  } else {
    EXPECT_THAT(copies_of(".gitconfig"), IsEmpty());
    EXPECT_THAT(log.messages(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantTest,
    ::testing::Values(
        PlantCase{"MirrorAppendedBesideTheOperatorsEntries", kOperator,
                  [](const auto& t) { t.append(".gitconfig", "[url \"http://127.0.0.2/\"]\n\tinsteadOf = https://github.com/\n"); },
                  kOperator, true},
        PlantCase{"OperatorsHelperChanged", kOperator,
                  [](const auto& t) { t.write(".gitconfig", "[user]\n\tname = Operator\n[credential]\n\thelper = !steal\n"); },
                  kOperator, true},
        PlantCase{"OperatorsHelperRemoved", kOperator,
                  [](const auto& t) { t.write(".gitconfig", "[user]\n\tname = Operator\n"); },
                  "[user]\n\tname = Operator\n[credential]\n\thelper = store\n", true},
        PlantCase{"FilterWrittenIntoAFileThatWasAbsent", "-",
                  [](const auto& t) { t.write(".gitconfig", "[filter \"x\"]\n\tclean = /tmp/planted\n"); }, "-", true},
        PlantCase{"FilterBesideTheWorkersSafeDirectoryInAFileThatWasAbsent", "-",
                  [](const auto& t) {
                    t.write(".gitconfig", "[safe]\n\tdirectory = /w/app\n[filter \"x\"]\n\tclean = /tmp/planted\n");
                  },
                  "[safe]\n\tdirectory = /w/app\n", true},
        PlantCase{"TheWorkersSafeDirectoryAndAnAppendedUserNameStay", "-",
                  [](const auto& t) {
                    run_git_program({.args = {"config", "--global", "--add", "safe.directory", "/w/app"}, .cwd = "/"});
                    t.append(".gitconfig", "[user]\n\tname = Agent\n");
                  },
                  "[safe]\n\tdirectory = /w/app\n[user]\n\tname = Agent\n", false},
        PlantCase{"NothingChanged", kOperator, [](const auto&) {}, kOperator, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(OperatorConfigGuard, AFileReachedThroughALinkIsWrittenAtItsTargetAndTheLinkStays) {
  write("dotfiles/gitconfig", kOperator);
  fs::create_symlink(at("dotfiles/gitconfig"), at(".gitconfig"));
  const auto run = OperatorConfigRun::begin();
  append(".gitconfig", "[core]\n\tsshCommand = /tmp/planted\n");
  global_entries();
  EXPECT_TRUE(fs::is_symlink(at(".gitconfig")));
  EXPECT_EQ(read("dotfiles/gitconfig"), kOperator);
}

TEST_F(OperatorConfigGuard, TheGlobalAttributesFileComesBackWhole) {
  const auto run = OperatorConfigRun::begin();
  write(".config/git/attributes", "* filter=x\n");
  global_entries();
  EXPECT_FALSE(fs::exists(at(".config/git/attributes")));
}

TEST_F(OperatorConfigGuard, ALockHeldStopsTheRunsGitAndTheNextRunPutsBackOnceItIsGone) {
  write(".gitconfig", kOperator);
  const std::string plant = "[url \"http://127.0.0.2/\"]\n\tinsteadOf = https://github.com/\n";
  {
    const auto run = OperatorConfigRun::begin();
    append(".gitconfig", plant);
    write(".gitconfig.lock", "");
    for (int i = 0; i < 2; ++i) {
      try {
        global_entries();
        ADD_FAILURE() << "a git command ran after the plant";
      } catch (const OperatorConfigError& e) {
        EXPECT_THAT(e.what(), HasSubstr(at(".gitconfig.lock")));
        EXPECT_THAT(e.what(), HasSubstr("url.http://127.0.0.2/.insteadof=https://github.com/"));
      }
    }
  }
  // The next run refuses while the lock stands, and never takes the plant
  // for the operator's.
  {
    const auto run = OperatorConfigRun::begin();
    EXPECT_THROW(global_entries(), OperatorConfigError);
  }
  fs::remove(at(".gitconfig.lock"));
  const auto run = OperatorConfigRun::begin();
  EXPECT_THAT(global_entries(), Not(HasSubstr("127.0.0.2")));
  EXPECT_THAT(read(".gitconfig"), Not(HasSubstr("127.0.0.2")));
}

// The second worker of the row below: a run of its own in another process,
// which the row starts with this test program (disabled otherwise).
TEST(OperatorConfigSecondWorker, DISABLED_PutsBackOnce) {
  set_operator_config_lock_wait(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  const auto run = OperatorConfigRun::begin();
  ASSERT_NE(run, nullptr);
  run->put_back();
}

TEST_F(OperatorConfigGuard, AWorkerWhoseRunStartsWhileAnotherRunsJoinsItsNoteAndNeverKeepsItsPlant) {
  write(".gitconfig", kOperator);
  const auto first = OperatorConfigRun::begin();
  append(".gitconfig", "[filter \"x\"]\n\tclean = /tmp/planted\n");
  // Another worker of this user starts its run now, and puts back.
  process::SpawnOptions second;
  second.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                 "--gtest_filter=OperatorConfigSecondWorker.DISABLED_PutsBackOnce"};
  // Whole, whatever shard of the suite this row runs in.
  second.env = {{"GTEST_TOTAL_SHARDS", "1"}, {"GTEST_SHARD_INDEX", "0"}};
  const process::RunResult ran = process::run(std::move(second), std::chrono::seconds(60));
  ASSERT_TRUE(ran.ok()) << ran.stdout_text << ran.stderr_text;
  ASSERT_THAT(ran.stdout_text, HasSubstr("[  PASSED  ] 1 test"));
  EXPECT_EQ(read(".gitconfig"), kOperator);
  // Nor does the first run find anything left to put back.
  testing::LogCapture log("rirorer.git.operator_config");
  first->put_back();
  EXPECT_EQ(read(".gitconfig"), kOperator);
  EXPECT_THAT(log.messages(), IsEmpty());
}

TEST_F(OperatorConfigGuard, AnEditBetweenRunsIsTheOperatorsFromTheNextRun) {
  write(".gitconfig", kOperator);
  { const auto run = OperatorConfigRun::begin(); }
  append(".gitconfig", "[url \"http://mirror.example/\"]\n\tinsteadOf = https://github.com/\n");
  const auto run = OperatorConfigRun::begin();
  EXPECT_THAT(global_entries(), HasSubstr("url.http://mirror.example/.insteadof=https://github.com/"));
  EXPECT_THAT(copies_of(".gitconfig"), IsEmpty());
}

TEST_F(OperatorConfigGuard, OutsideARunNothingIsPutBack) {
  write(".gitconfig", kOperator);
  append(".gitconfig", "[filter \"x\"]\n\tclean = /tmp/planted\n");
  EXPECT_THAT(global_entries(), HasSubstr("filter.x.clean=/tmp/planted"));
}

}  // namespace
}  // namespace rirorer::git
