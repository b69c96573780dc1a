/*
 * Runs the no-output watchdog against real child processes while time stands still until a test
 * moves it. A test starts the watchdog, waits until it is blocked on the manual event, advances
 * the fake clock and then releases a poll, so an hour of silence costs no real time. The poll
 * compares the fake time with the last recorded output and may warn or kill. Results are read from
 * the kill flags, the captured log lines and the state of the processes themselves. The order
 * await_waiting, advance, tick matters: a poll released before the advance would see no silence.
 */
#include "helper/app_runner/docker_build_watchdog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/core/clock.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/logging.hpp"
#include "support/process/errors.hpp"
#include "support/process/process.hpp"
#include "support/process/checked_run.hpp"
#include "support/process/process_handle.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"
#include "testing/helper/manual_watchdog_event.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::helper::app_runner {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Name of the logger whose lines the tests capture; it has to match the one the watchdog logs to,
// or the expected lists would be compared with nothing.
const char* const kLogger = "rirorer.helper.app_runner.docker_build_watchdog";

// The ERROR_UI lines log_result() gives after a successful kill, compared line by line and in
// order. The two figures of 60 minutes come from the default threshold of 3600 s.
const std::vector<std::string> kKilledBox = {
    "════════ 🚨 Build killed by watchdog 🚨 ══════════",
    "  ▸ Reason: process was stuck, no output for 60 minutes",
    "  ▸ Threshold: 60 minutes of silence",
    "  ▸ Likely cause: deadlock, infinite loop, or frozen build step",
    "  ▸ Action: build process terminated to free resources",
    "  ▸ Suggestions to fix:",
    "      - Retry the task; transient hangs often resolve on retry",
    "      - Check the last [BUILD] log lines above to identify which step got stuck",
    "      - Review your Dockerfile for a step that may be blocking or waiting on input",
    "      - Review docker-compose.yml resource limits (e.g. mem_limit, cpus); low memory can cause process hangs",
    "      - Enable verbose output for the stuck step to make future hangs easier to diagnose",
    "════════════════════════════════════════════════",
};

// A watchdog with the default intervals over a fake clock whose polls the
// test lets through one by one.
struct Watched {
  // Keeps a reference to the build inside the watchdog, so the process has to be declared before
  // the Watched and outlive it.
  explicit Watched(process::Process& build)
      : watchdog(build, DOCKER_BUILD_NO_OUTPUT_TIMEOUT_SECONDS, DOCKER_BUILD_WATCHDOG_POLL_INTERVAL_SECONDS,
                 DOCKER_BUILD_WATCHDOG_WARN_INTERVAL_SECONDS, {.clock = &clock, .stop_event = event}) {}
  // The clock and the event stand before the watchdog because members are built in declaration
  // order and the watchdog's initializer uses both. Destruction runs the other way, so the
  // watchdog goes first while its clock still exists.
  rirorer::testing::FakeClock clock;
  std::shared_ptr<testing::ManualEvent> event = std::make_shared<testing::ManualEvent>();
  DockerBuildNoOutputWatchdog watchdog;
};

// The shell puts a sleep in the background, prints that sleep's pid and waits, so the build writes
// one line and is then silent. With NewSession the shell and the sleep share a group apart from
// the test program's, which lets a group kill reach both without hitting the tests.
process::Process sleeper_build(process::GroupMode group = process::GroupMode::NewSession) {
  return process::spawn({.argv = {"bash", "-c", "sleep 1000 & echo $!; wait"}, .group = group});
}

TEST(DockerBuildWatchdogTest, WarnsWithWholeMinutesAndResetsOnceOutputResumes) {
  auto build = sleeper_build();
  testing::LogCapture log(kLogger);
  Watched watched(build);
  DockerBuildNoOutputWatchdog::Scope watching(watched.watchdog);
  // Time moves only after the watchdog has reached its first wait; an advance made earlier could
  // fall before its starting point and not count as silence.
  watched.event->await_waiting(1);
  // 305.7 s is past the 300 s warning interval and gives 5.095 minutes, which the message cuts to
  // 5.
  watched.clock.advance(core::Seconds(305.7));
  watched.event->tick();
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre("Build watchdog: no output for the last 5 minutes (kill threshold: 60 minutes)."));
  // Output resumes: the next warning needs a full 300 s of new silence.
  watched.watchdog.record_output();
  // 100 s and then 199 s make 299 s since the recorded output, one short of the interval, so the
  // count stays at 1. The further second makes exactly 300 s and brings the second warning: the
  // bound itself is included.
  watched.clock.advance(100s);
  watched.event->tick();
  watched.clock.advance(199s);
  watched.event->tick();
  EXPECT_EQ(log.messages(logging::WARN_UI).size(), 1u);
  watched.clock.advance(1s);
  watched.event->tick();
  EXPECT_EQ(log.messages(logging::WARN_UI).size(), 2u);
  EXPECT_FALSE(watched.watchdog.kill_started());
  // The result has three states: nullopt while no kill was tried, then true or false.
  EXPECT_EQ(watched.watchdog.kill_succeeded(), std::nullopt);
}

TEST(DockerBuildWatchdogTest, KillsASilentBuildWithItsWholeProcessGroup) {
  auto build = sleeper_build();
  // Waits for the line end so that the whole pid has arrived before it is parsed.
  ASSERT_TRUE(build.expect("\n", 10s));
  const pid_t grandchild = static_cast<pid_t>(*core::py_int(build.stdout_text()));
  // Opened while the sleep still runs, since opening a pid that is gone throws. The handle later
  // shows whether the kill reached beyond the shell.
  auto grandchild_handle = process::ProcessHandle::open(grandchild);
  testing::LogCapture log(kLogger);
  Watched watched(build);
  {
    DockerBuildNoOutputWatchdog::Scope watching(watched.watchdog);
    watched.event->await_waiting(1);
    watched.clock.advance(3600s);
    // 3600 s reaches the kill threshold, so the watchdog does not return to waiting after this
    // poll; tick_last lets it through as the final one and join() waits for the kill to finish.
    watched.event->tick_last();
    watched.watchdog.join();
  }
  EXPECT_TRUE(watched.watchdog.kill_started());
  EXPECT_EQ(watched.watchdog.kill_succeeded(), true);
  // The watchdog has already waited for the exit, so a zero wait must hold a status. Minus 9 means
  // ended by signal 9, SIGKILL.
  EXPECT_EQ(process::exit_code(*build.wait(0ns)), -9);
  EXPECT_TRUE(grandchild_handle.wait(10s)) << "the grandchild in the build's group outlived the kill";
  // The same poll passes the warning interval and the kill threshold, so the warning comes first
  // and the kill lines follow.
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre("Build watchdog: no output for the last 60 minutes (kill threshold: 60 minutes).",
                          "Build watchdog: trying to kill the build process...",
                          "Build watchdog: killed the build process group, waiting for it to exit...",
                          "Build watchdog: build process exited, killing succeeded."));
  log.clear();
  watched.watchdog.log_result();
  EXPECT_THAT(log.messages(logging::ERROR_UI), ElementsAreArray(kKilledBox));
}

// A build that ended by itself still counts as a successful kill, but the line about killing the
// process group is absent, which shows that no signal was sent.
TEST(DockerBuildWatchdogTest, AnAlreadyExitedBuildIsNotSignalled) {
  auto build = process::spawn({.argv = {"true"}, .group = process::GroupMode::NewSession});
  // The build is reaped before the watchdog starts, so its exit is certain by the time of the
  // poll.
  ASSERT_TRUE(build.wait(10s));
  testing::LogCapture log(kLogger);
  Watched watched(build);
  watched.watchdog.start();
  watched.event->await_waiting(1);
  watched.clock.advance(3600s);
  watched.event->tick_last();
  watched.watchdog.join();
  EXPECT_EQ(watched.watchdog.kill_succeeded(), true);
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre("Build watchdog: no output for the last 60 minutes (kill threshold: 60 minutes).",
                          "Build watchdog: trying to kill the build process...",
                          "Build watchdog: build process exited, killing succeeded."));
}

TEST(DockerBuildWatchdogTest, AGroupThatCannotBeSignalledGivesTheCouldNotKillBox) {
  // A child in this program's own group: its group is not the build's to kill.
  auto build = sleeper_build(process::GroupMode::Inherit);
  // Its `sleep` is in this program's group as well, so no group kill ends
  // it when the build goes; it is ended by its own handle, once it runs.
  ASSERT_TRUE(build.expect("\n", 10s));
  // Cleans up in a destructor so that the sleep is also ended when a failed ASSERT leaves the test
  // early. The wait after the kill keeps it from outliving the test.
  struct EndedAtTheEnd {
    process::ProcessHandle handle;
    ~EndedAtTheEnd() {
      handle.kill();
      handle.wait(10s);
    }
  } grandchild{process::ProcessHandle::open(static_cast<pid_t>(*core::py_int(build.stdout_text())))};
  testing::LogCapture log(kLogger);
  rirorer::testing::FakeClock clock;
  auto event = std::make_shared<testing::ManualEvent>();
  // A threshold of 59 s is less than one whole minute, so the box below shows 0 minutes twice. The
  // warning interval of 300 s lies beyond the threshold, so no silence warning precedes the kill
  // lines.
  DockerBuildNoOutputWatchdog watchdog(build, 59, 30, 300, {.clock = &clock, .stop_event = event});
  watchdog.start();
  event->await_waiting(1);
  clock.advance(59s);
  event->tick_last();
  watchdog.join();
  EXPECT_TRUE(watchdog.kill_started());
  // The kill was started but refused, so the result is false rather than nullopt, and log_result()
  // picks the other box.
  EXPECT_EQ(watchdog.kill_succeeded(), false);
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre("Build watchdog: trying to kill the build process...",
                          "Build watchdog: failed to kill the build process, killing failed."));
  log.clear();
  watchdog.log_result();
  EXPECT_THAT(log.messages(logging::ERROR_UI),
              ElementsAre("════════ 🚨 Watchdog could not kill stuck build 🚨 ══════════",
                          "  ▸ Process was stuck for 0 minutes (threshold: 0 minutes) with no output",
                          "  ▸ Attempted to terminate the build process but it did not exit",
                          "  ▸ Action required: please terminate the pelverin task manually and retry the task",
                          "════════════════════════════════════════════════"));
  EXPECT_THAT(log.messages(logging::DEBUG_UI), IsEmpty());
}

}  // namespace
}  // namespace rirorer::helper::app_runner
