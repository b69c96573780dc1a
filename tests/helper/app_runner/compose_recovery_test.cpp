/*
 * Exercises the recovery side of the compose manager: how `run_compose` repeats attempts, restarts
 * the docker daemon and gives up, and what `print_diagnostics` reports on the way. Each test
 * builds its own `ComposeWorld`, scripts the fake docker and fake sudo through it, makes one call
 * and then reads back what was recorded. The loop rows fix the return value or error, the sudo
 * commands, the pauses and the number of diagnostics, so a step added to the loop shows up in
 * several columns. The figures rows check rounding, and the last test removes docker altogether.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "helper/app_runner/docker_compose_manager.hpp"
#include "helper/app_runner/docker_compose_manager_test_support.hpp"
#include "support/core/errors.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::helper::app_runner {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The two bad endings take different roads. `Fails` is an `up` with a non-zero exit, which leads
// to a failure report and a retry; `Raises` is an exception, which leads to a daemon restart the
// first time.
enum class AttemptEnds { Started, Fails, Raises };

// One row gives the script of a run together with everything it must leave behind. The defaults
// describe a single attempt on a healthy daemon with one round of diagnostics and no sudo command.
struct LoopCase {
  const char* name;
  AttemptEnds attempt;
  int max_retries = 1;
  // The exit codes are text because they travel through environment variables to the fake sudo;
  // null means that no failure is set for that command.
  const char* systemctl_exit = nullptr;
  const char* service_exit = nullptr;
  int version_exit = 0;
  std::optional<bool> result;  // nothing: raises
  std::string raised;
  std::string sudo_log;
  // Seconds in the order in which they were asked for, compared as a whole list, so an additional
  // pause fails the row too.
  std::vector<double> pauses;
  // One round precedes each attempt and another follows a failure that was not cured by a daemon
  // restart. Three failing attempts therefore give 3 + 3 = 6.
  int diagnostics = 1;
  std::vector<std::string> lines;  // messages that must be there
  // The worker's exit is requested as this message is logged (the signal's
  // clean-up over at that point): the start leaves on the request, with
  // `result` and `raised` unused.
  const char* stop_at = nullptr;
  std::vector<std::string> absent;  // messages that must not be there
};

// GoogleTest finds this function through the argument's namespace and prints the row's name in
// failures instead of its raw bytes; it has to stay in the same namespace as `LoopCase`.
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class ComposeRunLoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(ComposeRunLoopTest, AttemptsRestartsAndGivesUp) {
  const LoopCase& c = GetParam();
  ComposeWorld world;
  world.answer_diagnostics();
  // `version` is how a restarted daemon is asked whether it is ready, so a non-zero exit here
  // keeps it "not ready" for the whole run.
  world.docker.answer({"version"}, {.exit = c.version_exit});
  // For a raising attempt `up` would succeed; its failure comes solely from the run log set up
  // below.
  world.docker.answer(world.query({"up", "-d"}), {.exit = c.attempt == AttemptEnds::Fails ? 1 : 0});
  world.docker.answer({"ps", "-a", "--filter", "health=unhealthy", "--format", "{{.Names}}\t{{.Status}}"}, {});
  testing::ScopedEnv systemctl("FAKE_SUDO_EXIT_systemctl", c.systemctl_exit);
  testing::ScopedEnv service("FAKE_SUDO_EXIT_service", c.service_exit);
  // A run log that cannot be opened is a failure the attempt raises.
  if (c.attempt == AttemptEnds::Raises) std::filesystem::create_directories(world.temp.path() / "logs/docker_run.log");
  world.settings.max_retries = c.max_retries;
  // With a pause of 2 seconds between checks, the bound of 5 is passed after three of them (2, 4,
  // 6), which gives the three 2.0 pauses of the row whose daemon is never ready.
  world.settings.daemon.max_wait_time = 5s;
  // The log directory must be the one used above, where a directory named `docker_run.log` takes
  // the place of the file to be opened.
  auto manager = world.manager(std::nullopt, (world.temp.path() / "logs").string());
  if (c.stop_at) {
    // The hook is set before the start, so the exit request arrives in the middle of the run, at a
    // known message.
    world.log.on_message(c.stop_at, [&] { world.registration.request_exit(); });
    // Only leaving by `LeftOnExitRequest` passes. A normal return means the loop ignored the
    // request, and another exception means it treated the stop as a failed attempt. `ADD_FAILURE`
    // does not end the test, so the checks on sudo, pauses and messages still run.
    try {
      manager.run_compose(false);
      ADD_FAILURE() << "the start went on after the stop";
    } catch (const testing::LeftOnExitRequest&) {
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the start's failure road after the stop: " << error.what();
    }
  } else if (c.result) {
    EXPECT_EQ(manager.run_compose(false), *c.result);
  } else {
    // Only `RuntimeError` is accepted here; an exception of another type leaves the test body and
    // is reported by GoogleTest as a failure.
    try {
      manager.run_compose(false);
      ADD_FAILURE() << "nothing raised";
    } catch (const core::RuntimeError& error) {
      EXPECT_EQ(std::string(error.what()), c.raised);
    }
  }
  EXPECT_EQ(world.sudo_log(), c.sudo_log);
  EXPECT_EQ(world.sleeper.pauses(), c.pauses);
  const auto messages = world.log.messages(logging::DEBUG_UI);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "🩺 Collecting Docker diagnostics..."), c.diagnostics);
  // The listed messages are matched as parts of a message and in no particular order, which allows
  // for error text that varies after a fixed start.
  for (const std::string& line : c.lines) EXPECT_THAT(messages, Contains(HasSubstr(line)));
  for (const std::string& line : c.absent) EXPECT_THAT(messages, Not(Contains(HasSubstr(line))));
}

// Only the start is given, because the text after it comes from the error raised on opening the
// log.
const char* const kRaisedAttempt = "Build attempt 1 failed: ";

// A restart that succeeds uses up its attempt and pauses 5 seconds without a second round of
// diagnostics. With one attempt allowed, the loop then ends and returns false instead of raising.
// With three raising attempts only the first restarts the daemon, so the diagnostics are 3 before
// the attempts plus 2 after the later failures, 5 in all, and the pauses are one for the restart
// and one between attempts 2 and 3. The `service` command is tried only if `systemctl` itself
// fails, not if the daemon stays unready.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComposeRunLoopTest,
    ::testing::Values(
        LoopCase{.name = "started",
                 .attempt = AttemptEnds::Started,
                 .result = true,
                 .lines = {"Attempt 1 to run docker-compose...", "✅ Docker Compose started successfully"}},
        LoopCase{.name = "false_then_raise_with_count_one",
                 .attempt = AttemptEnds::Fails,
                 .raised = "Failed to run docker-compose after 1 attempts",
                 .pauses = {5.0},  // the failure report's pause
                 .diagnostics = 2},
        LoopCase{.name = "raise_then_restart_gives_false",
                 .attempt = AttemptEnds::Raises,
                 .result = false,
                 .sudo_log = "systemctl restart docker\n",
                 .pauses = {5.0},
                 .lines = {kRaisedAttempt, "🔄 Restarting Docker daemon...", "⏳ Waiting for Docker daemon to be ready...",
                           "✅ Docker daemon is ready", "✅ Docker daemon restarted successfully"}},
        LoopCase{.name = "service_fallback",
                 .attempt = AttemptEnds::Raises,
                 .systemctl_exit = "1",
                 .result = false,
                 .sudo_log = "systemctl restart docker\nservice docker restart\n",
                 .pauses = {5.0},
                 .lines = {"🔄 Trying service command...", "✅ Docker daemon restarted successfully"}},
        LoopCase{.name = "raise_then_failed_restart_raises",
                 .attempt = AttemptEnds::Raises,
                 .systemctl_exit = "1",
                 .service_exit = "1",
                 .raised = "Failed to run docker-compose after 1 attempts",
                 .sudo_log = "systemctl restart docker\nservice docker restart\n",
                 .diagnostics = 2,
                 .lines = {"❌ Failed to restart Docker daemon: Command '['sudo', 'service', 'docker', 'restart']' "
                           "returned non-zero exit status 1.",
                           "❌ Failed to restart Docker daemon"}},
        LoopCase{.name = "daemon_never_ready",
                 .attempt = AttemptEnds::Raises,
                 .version_exit = 1,
                 .raised = "Failed to run docker-compose after 1 attempts",
                 .sudo_log = "systemctl restart docker\n",
                 .pauses = {2.0, 2.0, 2.0},
                 .diagnostics = 2,
                 .lines = {"❌ Docker daemon failed to start within timeout"}},
        LoopCase{.name = "three_attempts_all_false",
                 .attempt = AttemptEnds::Fails,
                 .max_retries = 3,
                 .raised = "Failed to run docker-compose after 3 attempts",
                 .pauses = {5.0, 5.0, 5.0, 5.0, 5.0},  // a report pause per attempt, a delay between them
                 .diagnostics = 6,
                 .lines = {"Attempt 3 to run docker-compose...", "Retrying in 5 seconds..."}},
        LoopCase{.name = "three_attempts_raising_restart_once",
                 .attempt = AttemptEnds::Raises,
                 .max_retries = 3,
                 .raised = "Failed to run docker-compose after 3 attempts",
                 .sudo_log = "systemctl restart docker\n",
                 .pauses = {5.0, 5.0},
                 .diagnostics = 5,
                 .lines = {"Build attempt 3 failed: "}},
        // A stop during an attempt's diagnostics: that attempt never starts.
        LoopCase{.name = "stop_before_an_attempt_starts_none",
                 .attempt = AttemptEnds::Fails,
                 .max_retries = 3,
                 .stop_at = "🩺 Collecting Docker diagnostics...",
                 .absent = {"🚀 Starting services", "Build attempt", "Retrying in"}},
        // A stop under an attempt that then raises: neither the raise's line
        // nor the daemon restart nor the diagnostics after it follow.
        LoopCase{.name = "stop_under_a_raising_attempt_restarts_nothing",
                 .attempt = AttemptEnds::Raises,
                 .max_retries = 3,
                 .lines = {"🚀 Starting services"},
                 .stop_at = "🚀 Starting services",
                 .absent = {"Build attempt", "🔄 Restarting Docker daemon", "Retrying in"}},
        // A stop under an attempt that then fails: no failure report, whose
        // pause and docker queries would come first.
        LoopCase{.name = "stop_under_a_failing_attempt_reports_nothing",
                 .attempt = AttemptEnds::Fails,
                 .max_retries = 3,
                 .lines = {"🚀 Starting services"},
                 .stop_at = "🚀 Starting services",
                 .absent = {"Build attempt", "Retrying in"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows are filled by position, so the order of these members matters. `lines` holds only the
// figures part of the report; the test adds the headings around it.
struct FiguresCase {
  const char* name;
  MemoryFigures memory;
  DiskFigures disk;
  std::vector<std::string> lines;
};

class ComposeDiagnosticsTest : public ::testing::TestWithParam<FiguresCase> {};

// Figures are cut down to whole units, never rounded up, and the whole report is compared,
// including the order of its sections.
TEST_P(ComposeDiagnosticsTest, FiguresLoseTheirRemainder) {
  ComposeWorld world;
  world.answer_diagnostics();
  world.host.memory_figures = GetParam().memory;
  world.host.disk_figures = GetParam().disk;
  print_diagnostics(world.settings.daemon);
  std::vector<std::string> expected = {"🩺 Collecting Docker diagnostics...", "📊 Memory usage:"};
  expected.insert(expected.end(), GetParam().lines.begin(), GetParam().lines.end());
  // Each heading is followed by the single line that the scripted docker answer prints for it.
  for (const char* tail : {"🐳 Docker system info:", "Server Version: 27", "📦 Docker containers:", "CONTAINER ID",
                           "🧱 Docker system df:", "TYPE TOTAL"})
    expected.push_back(tail);
  EXPECT_EQ(world.log.messages(logging::DEBUG_UI), expected);
}

// The 64-bit type is needed because products such as 500 * kGiB do not fit in 32 bits.
constexpr std::uint64_t kGiB = 1073741824;

// Memory is shown in units of 1048576 bytes and disk space in units of 1073741824. One byte below
// a gigabyte gives 1023 MB, 1048575 bytes give 0 MB, and one byte below 500 GB gives 499 GB. The
// memory line "Free" shows the `available` figure. In the first row the free disk space exceeds
// the total, which proves that it is printed as given and not worked out from total and used.
INSTANTIATE_TEST_SUITE_P(
    Figures, ComposeDiagnosticsTest,
    ::testing::Values(
        FiguresCase{"exact",
                    {.total = 8 * kGiB, .used = 3 * kGiB, .available = 5 * kGiB},
                    {.total = 100 * kGiB, .used = 40 * kGiB, .free = 500 * kGiB},
                    {"  Total: 8192 MB", "  Used: 3072 MB", "  Free: 5120 MB", "💽 Disk usage:", "  Total: 100 GB",
                     "  Used: 40 GB", "  Free: 500 GB"}},
        FiguresCase{"one_byte_short",
                    {.total = kGiB - 1, .used = 1048575, .available = 0},
                    {.total = 0, .used = 0, .free = 500 * kGiB - 1},
                    {"  Total: 1023 MB", "  Used: 0 MB", "  Free: 0 MB", "💽 Disk usage:", "  Total: 0 GB",
                     "  Used: 0 GB", "  Free: 499 GB"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With `PATH` pointing at an empty directory, docker cannot be found. The figures do not depend on
// it, so they must still appear; the first docker query then fails, is logged as a warning and
// ends the report without an exception.
TEST(ComposeDiagnosticsTest, WithoutDockerTheFiguresStayAndTheFailureIsLogged) {
  ComposeWorld world;
  testing::TempDir empty;
  testing::ScopedEnv path("PATH", empty.str().c_str());
  print_diagnostics(world.settings.daemon);
  const auto messages = world.log.messages(logging::DEBUG_UI);
  // Nine messages come first: the opening line, the memory heading with three figures, and the
  // disk heading with three figures. Indexes 9 and 10 are the first docker heading and the
  // warning. The assertion is fatal because those indexes are read next.
  ASSERT_EQ(messages.size(), 11u);
  EXPECT_EQ(messages[9], "🐳 Docker system info:");
  EXPECT_THAT(messages[10], HasSubstr("⚠️ Failed to collect some diagnostics: "));
  EXPECT_THAT(messages, Not(Contains("📦 Docker containers:")));
}

}  // namespace
}  // namespace rirorer::helper::app_runner
