// One worker per work folder, through the public program: while a worker
// waits for a task in its folder, a second start there stops with status 1
// and one line naming the folder, before it writes anything or asks the
// platform; once the first has ended, however it ended, the folder is free.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "cli/cli_process.hpp"
#include "cli/worker_processes.hpp"
#include "testing/fake_platform.hpp"

namespace rirorer::cli {
namespace {

namespace fs = std::filesystem;
using rirorer::testing::FakePlatform;
using rirorer::testing::FakeReply;
using testing_support::CliEnvironment;
using namespace std::chrono_literals;

const std::string kClaimPath = "/api/v1/rirorer/suites/S1/tasks/next";

// Each file of `folder` by name, with its inode and size: a file replaced
// by rename, or written to, shows.
using FileMarks = std::map<std::string, std::pair<ino_t, std::uintmax_t>>;

FileMarks marks_of(const fs::path& folder) {
  FileMarks marks;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat info {};
    EXPECT_EQ(::stat(entry.path().c_str(), &info), 0) << entry.path();
    marks[entry.path().filename().string()] = {info.st_ino, static_cast<std::uintmax_t>(info.st_size)};
  }
  return marks;
}

class OneWorkerPerFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // No task, ever: a waiting worker polls and then sleeps for minutes.
    platform_.on("POST", kClaimPath, {FakeReply::status_only(404)});
    env_.platform(platform_.base_url());
  }

  std::vector<std::string> line(const std::string& acquisition) const {
    return {"task-run-self-hosted", "--suite-id", "S1", "--auth-token", "suite-tok-123",
            "--workdir",            work_.string(), "--task-acquisition", acquisition};
  }

  rirorer::testing::TempDir root_;
  fs::path work_ = root_.path() / "work";
  FakePlatform platform_;
  CliEnvironment env_;
};

TEST_F(OneWorkerPerFolder, ASecondStartInAHeldFolderStopsAndChangesNothing) {
  process::Process first = env_.start("rirorer", line("wait_for_available"));
  // Polled, found nothing, and now waits five minutes without a word.
  ASSERT_TRUE(testing_support::eventually(
      [&] { return first.stdout_text().find("Waiting before retry") != std::string::npos; }, 120s))
      << "the first worker never waited for a task: " << first.stdout_text();
  const std::string state = testing_support::read_text(work_ / ".pelverin_state");
  ASSERT_NE(state, "");
  const FileMarks work_files = marks_of(work_);
  const FileMarks logs = marks_of(work_ / "rirorer-logs");
  ASSERT_EQ(logs.size(), 1u);

  const testing_support::CliResult second = env_.run("rirorer", line("fetch_once"));
  ASSERT_FALSE(second.timed_out);
  EXPECT_EQ(second.exit_code, 1) << second.err;
  EXPECT_EQ(second.err, "RuntimeError: Work folder '" + work_.string() +
                            "' is held by another worker: one worker per work folder. Stop that worker, or give this "
                            "one a --workdir of its own.\n");
  EXPECT_EQ(platform_.requests("POST", kClaimPath).size(), 1u) << "the second worker polled";
  EXPECT_EQ(testing_support::read_text(work_ / ".pelverin_state"), state);
  EXPECT_EQ(marks_of(work_), work_files) << "the state file was replaced, or something was added";
  EXPECT_EQ(marks_of(work_ / "rirorer-logs"), logs);

  // The kernel lets go of the folder with the process, even one killed
  // without a chance to clean up.
  ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
  ASSERT_TRUE(first.wait(60s)) << "the first worker did not end";
  const testing_support::CliResult third = env_.run("rirorer", line("fetch_once"));
  ASSERT_FALSE(third.timed_out);
  EXPECT_EQ(third.exit_code, 0) << third.err;
  EXPECT_EQ(platform_.requests("POST", kClaimPath).size(), 2u);
  EXPECT_NE(marks_of(work_ / "rirorer-logs"), logs) << "the new start wrote no log";
}

}  // namespace
}  // namespace rirorer::cli
