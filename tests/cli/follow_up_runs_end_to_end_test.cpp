// Runs of one task in one process, as the worker's loop runs a task's
// follow-ups: the public program claims the demo's task and runs it, and the
// platform then asks for updates three times. What a run started and stopped
// (the application, the test runner) is released when the run ends: when it
// asks for the task after the fourth run, the worker holds as many
// descriptors as after the first.
//
// The run is demo_run.hpp's; the stand-in agent program writes the demo's fix
// in each implementation step.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <algorithm>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "support/core/json_value.hpp"
#include "testing/locations.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace follow_up_runs {

namespace fs = std::filesystem;
using Json = core::Json;

std::size_t open_descriptors(pid_t pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++count;
  return count;
}

class FollowUpRuns : public testing_support::StandInFixTest {};

TEST_F(FollowUpRuns, HoldNoMoreDescriptorsAfterThreeFollowUpsThanAfterTheFirstRun) {
  std::mutex mutex;
  pid_t worker = 0;
  std::map<int, std::size_t> descriptors;  // by the runs finished when the worker asked again
  task_platform_.ask_follow_ups(3, [&](int finished_runs) {
    std::lock_guard lock(mutex);
    descriptors[finished_runs] = open_descriptors(worker);
  });
  testing_support::DemoRun run;
  std::optional<process::Process> program;
  {
    std::lock_guard lock(mutex);
    testing_support::DemoRoad road = stand_in_fix_road();
    road.task_acquisition = "wait_for_available";
    program.emplace(start_demo(road, run));
    worker = program->pid();
  }
  const auto status = program->wait(std::chrono::minutes(15));
  ASSERT_TRUE(status.has_value()) << "the worker did not end";
  const std::string log = read_log();
  EXPECT_EQ(status->code, 0) << log;

  // The task was marked once for each of its four runs, and each run started
  // and stopped the application.
  std::size_t marks = 0;
  for (const Json& update : bodies("PATCH", task_path_)) marks += update.value("status", "") == "IN_PROGRESS";
  EXPECT_EQ(marks, 4u);
  const auto phases = task_platform_.phase_names();
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "Stop Application"), 4) << ::testing::PrintToString(phases);
  std::lock_guard lock(mutex);
  ASSERT_EQ(descriptors.size(), 4u) << log;
  EXPECT_EQ(descriptors[4], descriptors[1]) << ::testing::PrintToString(descriptors);
  expect_nothing_left(run);
}

}  // namespace follow_up_runs
}  // namespace
}  // namespace rirorer::cli
