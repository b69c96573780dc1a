// SIGTERM and SIGINT reaching a program that uses the process registry: the
// helper program registers a child and the port of another child, leaves a
// process as an agent run does (which the exit's clean-up ends), and is
// sent the signal between tasks or while it plays a task (which leaves on
// the registry, or on the program's exit token as a step holding only that
// token does).
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "support/process/process.hpp"
#include "testing/locations.hpp"

namespace rirorer::workflow {
namespace {

using namespace std::chrono_literals;

struct SignalCase {
  const char* name;
  const char* mode;
  int signum;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class RegistrySignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(RegistrySignalTest, CleansUpEndsTheChildrenAndExitsWithStatusZero) {
  const auto& c = GetParam();
  auto helper = process::spawn({.argv = {rirorer::testing::test_program("registry_signal_child"), c.mode}, .group = process::GroupMode::NewGroup});
  ASSERT_TRUE(helper.expect("READY ", 30s)) << helper.stdout_text() << helper.stderr_text();
  auto ready = helper.expect("\n", 10s);
  ASSERT_TRUE(ready);
  std::istringstream fields(ready.before);
  pid_t child = 0;
  pid_t listener = 0;
  int port = 0;
  pid_t leftover = 0;
  fields >> child >> listener >> port >> leftover;
  ASSERT_GT(child, 0);
  ASSERT_GT(listener, 0);
  ASSERT_GT(leftover, 0);
  // Pinned now, so that their end can be awaited after the helper is gone.
  auto child_handle = process::ProcessHandle::open(child);
  auto listener_handle = process::ProcessHandle::open(listener);
  auto leftover_handle = process::ProcessHandle::open(leftover);

  ASSERT_TRUE(helper.signal(c.signum));
  auto status = helper.wait(30s);
  ASSERT_TRUE(status.has_value()) << helper.stdout_text();
  ASSERT_TRUE(helper.wait_output_end(10s));
  EXPECT_EQ(status->code, 0) << status->describe() << "\n" << helper.stdout_text() << helper.stderr_text();
  EXPECT_TRUE(child_handle.wait(10s));
  EXPECT_TRUE(listener_handle.wait(10s));
  const bool leftover_ended = leftover_handle.wait(0s);
  if (!leftover_ended) leftover_handle.kill();
  EXPECT_TRUE(leftover_ended) << "the agent run's process outlived the program";

  // What came after READY, without the debug lines.
  std::vector<std::string> after;
  bool ready_seen = false;
  for (const std::string& line : lines_of(helper.stdout_text())) {
    if (line.rfind("READY ", 0) == 0) {
      ready_seen = true;
    } else if (ready_seen && line.rfind("DEBUG ", 0) != 0) {
      after.push_back(line);
    }
  }
  std::vector<std::string> expected = {
      "INFO Received signal " + std::to_string(c.signum) + ", cleaning up processes...",
      "INFO Starting process cleanup...",
      "INFO Terminating child process: " + std::to_string(child),
      "INFO Killing processes on ports: [" + std::to_string(port) + "]",
      "INFO Terminating child process " + std::to_string(listener) + " on port " + std::to_string(port),
      "INFO Child process " + std::to_string(listener) + " on port " + std::to_string(port) +
          " terminated successfully.",
      "INFO Process cleanup completed",
  };
  if (std::string(c.mode).starts_with("during-task")) {
    // The task's closing block reports, then main() ends the program.
    expected.push_back("FINISH REPORT SENT");
    expected.push_back("EXIT REQUEST " + std::to_string(c.signum));
  }
  // The exit-time clean-up runs once more and finds nothing of its own;
  // then it ends what the agent runs left.
  expected.push_back("INFO Starting process cleanup...");
  expected.push_back("INFO Process cleanup completed");
  expected.push_back("INFO Ending processes the agent program left: " + std::to_string(leftover) + " (sleep)");
  EXPECT_EQ(after, expected) << helper.stdout_text() << helper.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistrySignalTest,
                         ::testing::Values(SignalCase{"sigterm_between_tasks", "between-tasks", SIGTERM},
                                           SignalCase{"sigint_between_tasks", "between-tasks", SIGINT},
                                           SignalCase{"sigterm_during_task", "during-task", SIGTERM},
                                           SignalCase{"sigint_during_task", "during-task", SIGINT},
                                           SignalCase{"sigint_during_task_left_on_the_exit_token",
                                                      "during-task-on-token", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::workflow
