#include "utils/start_marker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <thread>

#include "support/process/process.hpp"
#include "testing/support/process/unprivileged_child.hpp"

namespace rirorer::utils {
namespace {

using namespace std::chrono_literals;
using Environment = std::map<std::string, std::string>;

// Whether a process belongs to this worker's starts, judged by its
// environment alone; this test program stands for the worker.
struct JudgementCase {
  const char* name;
  std::function<Environment()> environment;  // the process's whole environment
  bool judged_as_another_user;                // looked at by a user who may not read it
  bool this_workers;
};
void PrintTo(const JudgementCase& c, std::ostream* os) { *os << c.name; }

Environment with(Environment environment) {
  environment.emplace("PATH", "/usr/bin:/bin");
  return environment;
}

// Entries before the marker that make the environment longer than the read
// takes, each shorter than the kernel's bound on one entry.
Environment long_before_the_marker() {
  Environment environment = with({{START_MARKER_VARIABLE, start_marker()}});
  for (int i = 0; i < 10; ++i) environment.emplace("A_FILLER_" + std::to_string(i), std::string(120 * 1024, 'x'));
  return environment;
}

// Waits until the child's environment, read whole, holds every entry of
// `environment`: until then the child is still the forked copy of this
// program, whose environment says nothing of the row.
void wait_for_environment(pid_t pid, const Environment& environment) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const bool in_place = std::ranges::all_of(environment, [&](const auto& entry) {
      const std::string wanted = entry.first + "=" + entry.second + '\0';
      return whole.starts_with(wanted) || whole.find('\0' + wanted) != std::string::npos;
    });
    if (in_place) return;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the child's environment never came into place";
    std::this_thread::yield();
  }
}

class StartMarkerJudgementTest : public ::testing::TestWithParam<JudgementCase> {};

TEST_P(StartMarkerJudgementTest, OnlyAnEnvironmentThatHoldsThisWorkersMarkerIsItsStarts) {
  const JudgementCase& c = GetParam();
  const Environment environment = c.environment();
  process::Process child = process::spawn({.argv = {"/bin/sleep", "600"}, .env = environment, .inherit_env = false});
  const pid_t pid = child.pid();
  wait_for_environment(pid, environment);
  if (c.judged_as_another_user) {
    start_marker();  // made before the fork, so that the child judges by the same value
    process::testing::as_unprivileged_user([&] { EXPECT_EQ(started_by_this_worker(pid), c.this_workers); });
  } else {
    EXPECT_EQ(started_by_this_worker(pid), c.this_workers);
  }
  child.kill_tree(5s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartMarkerJudgementTest,
    ::testing::Values(
        JudgementCase{"TheMarkerOfThisWorker", [] { return with({{START_MARKER_VARIABLE, start_marker()}}); },
                      false, true},
        JudgementCase{"TheMarkerAmongOtherEntries",
                      [] { return with({{START_MARKER_VARIABLE, start_marker()}, {"A", "1"}, {"Z", "2"}}); }, false,
                      true},
        JudgementCase{"NoMarker", [] { return with({{"A", start_marker()}}); }, false, false},
        JudgementCase{"AnotherWorkersMarker",
                      [] { return with({{START_MARKER_VARIABLE, "0123456789abcdef0123456789abcdef"}}); }, false,
                      false},
        JudgementCase{"TheMarkerWithMoreAfterIt",
                      [] { return with({{START_MARKER_VARIABLE, start_marker() + "0"}}); }, false, false},
        JudgementCase{"TheMarkerCutShort",
                      [] { return with({{START_MARKER_VARIABLE, start_marker().substr(0, 31)}}); }, false, false},
        JudgementCase{"TheValueUnderALongerName",
                      [] { return with({{std::string("X") + START_MARKER_VARIABLE, start_marker()}}); }, false,
                      false},
        JudgementCase{"AnEnvironmentThisUserMayNotRead",
                      [] { return with({{START_MARKER_VARIABLE, start_marker()}}); }, true, false},
        JudgementCase{"AnEnvironmentTooLongToReadBeforeTheMarker", long_before_the_marker, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rirorer::utils
