// The demo's task on the start-script road while a process that is not of
// the worker's run (a python3 server, a child of this test, as another
// worker's application would be) already serves the task's port, answering
// the test runner's page as the fixed application would:
//
//   row                          start script         outcome
//   the script lingers           binds, fails, sleeps  one start, failing and naming the port and
//                                                      the holder; no fix of the start, no
//                                                      clean-up, no test run; the pull request
//                                                      and "FAILURE"
//   the script dies at once      the demo's run.sh     the same
//   the script detaches its      setsid -f             the same: only what a start of
//   server                                             the worker's own left is its own
//   app_already_started          (not started)         no check: the demo's road, "SUCCESS"
//
// In every row the holder still runs afterwards. Beside them: the demo with
// the port free keeps its road; and a task that allows HTTPS, which leaves
// its application running at the end of its run, asked for an update in the
// same process: the follow-up's start ends the application of the first run,
// also a server its script detached, and its tests reach its own
// application.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "support/core/json_value.hpp"
#include "support/process/proc_info.hpp"
#include "support/process/process.hpp"
#include "support/process/process_handle.hpp"
#include "utils/os_process.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace held_port {

namespace fs = std::filesystem;
using Json = core::Json;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Greets Ada on every GET, as the fixed sample application would.
constexpr const char* kHolderCode = R"(import sys
from http.server import BaseHTTPRequestHandler, HTTPServer
class Greeter(BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<h1>Hello, Ada</h1>"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = HTTPServer(("127.0.0.1", int(sys.argv[1])), Greeter)
print("READY", flush=True)
server.serve_forever()
)";

// A start script that keeps running after its server failed, as a
// supervisor or a dev server that retries does.
constexpr const char* kLingeringScript =
    "#!/bin/sh\npython3 \"$(dirname \"$0\")/app.py\"\necho 'the server ended; waiting to retry'\nexec sleep 600\n";

// A start script that detaches its server from the worker's session, as
// start-stop-daemon --background does.
constexpr const char* kDetachingScript = "#!/bin/sh\nexec setsid -f python3 \"$(dirname \"$0\")/app.py\"\n";

// The python3 server on `port`, in a group of its own.
process::Process start_holder(int port) {
  process::Process holder = process::spawn(
      {.argv = {"python3", "-c", kHolderCode, std::to_string(port)}, .group = process::GroupMode::NewGroup});
  if (!holder.expect("READY", 30s)) throw std::runtime_error("the holder did not start");
  return holder;
}

bool alive(pid_t pid) {
  const auto info = process::process_info(pid);
  return info && info->state != 'Z';
}

struct HeldPortCase {
  std::string name;
  std::map<std::string, std::string> origin_files;  // the start script, when not the demo's
  bool app_already_started = false;
};
void PrintTo(const HeldPortCase& c, std::ostream* os) { *os << c.name; }

class HeldPort : public testing_support::StandInFixTest, public ::testing::WithParamInterface<HeldPortCase> {};

TEST_P(HeldPort, AHolderOfTheTasksPortIsNeverTakenForItsStart) {
  const HeldPortCase& c = GetParam();
  process::Process holder = start_holder(port_);
  testing_support::DemoRoad road = stand_in_fix_road();
  road.origin_files = c.origin_files;
  if (c.app_already_started) {
    road.workflow_config = (env_.home() / "already_started.json").string();
    std::ofstream(road.workflow_config) << Json{{"startup_strategy", "USING_SH_STARTUP_SCRIPT"},
                                                {"app_already_started", true}}
                                               .dump();
  }
  const testing_support::DemoRun run = run_demo(road);
  const std::string holder_name = process::process_info(holder.pid())->name;
  const std::string held_line = "Port " + std::to_string(port_) + " is already in use by process " +
                                std::to_string(holder.pid()) + " (" + holder_name +
                                "), which is not a process of this run";

  if (c.app_already_started) {
    // The application counts as running already: nothing is checked.
    expect_road(run, testing_support::kDemoRoad);
    EXPECT_THAT(run.log, Not(HasSubstr("is already in use")));
  } else {
    ASSERT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_THAT(run.log, HasSubstr(held_line));
    // One start, failed: no fix of the start by the agent, no further
    // attempt, no clean-up and no test run; the task goes where a start
    // that never succeeds goes, to its pull request and "FAILURE".
    const auto phases = task_platform_.phase_names();
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "Start Application"), 1);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "Fix Start App Errors"), 0);
    const auto start = std::find(phases.begin(), phases.end(), "Start Application");
    ASSERT_NE(start, phases.end()) << ::testing::PrintToString(phases);
    EXPECT_EQ(std::vector<std::string>(start, phases.end()),
              (std::vector<std::string>{"Start Application", "Collect Reply PR Comments", "Collect Execution Result",
                                        "Git Commit", "Create Pull Request", "Stop Application"}));
    EXPECT_EQ(phase_statuses(phases.size())[static_cast<std::size_t>(start - phases.begin())], "FAILURE");
    EXPECT_THAT(run.log, HasSubstr("Start refused: a process that is not of this run holds the application's port"));
    EXPECT_THAT(bodies("POST", rirorer::testing::TaskPlatform::runs_path("demo-suite")), ::testing::IsEmpty());
    const std::vector<Json> updates = bodies("PATCH", task_path_);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates.back().value("status", ""), "FAILURE") << updates.back();
    EXPECT_EQ(task_platform_.status(), "FAILURE");
    // The start script never ran.
    EXPECT_THAT(run.log, Not(HasSubstr("Address already in use")));
  }
  // The holder is nobody's to stop: it still runs and serves.
  EXPECT_TRUE(alive(holder.pid()));
  EXPECT_TRUE(testing_support::listening(port_));
  EXPECT_EQ(utils::port_listeners(port_),
            (std::vector<utils::PortListener>{{holder.pid(), holder_name}}));
  holder.kill_tree(5s);
}

INSTANTIATE_TEST_SUITE_P(Rows, HeldPort,
                         ::testing::Values(HeldPortCase{"TheStartScriptLingers", {{"run.sh", kLingeringScript}}},
                                           HeldPortCase{"TheStartScriptDiesAtOnce", {}},
                                           HeldPortCase{"TheStartScriptDetachesItsServer",
                                                        {{"run.sh", kDetachingScript}}},
                                           HeldPortCase{"AppAlreadyStarted", {}, true}),
                         [](const auto& info) { return info.param.name; });

class FreePort : public testing_support::StandInFixTest {};

TEST_F(FreePort, TheDemosRoadIsUnchanged) {
  const testing_support::DemoRun run = run_demo(stand_in_fix_road());
  expect_road(run, testing_support::kDemoRoad);
  EXPECT_THAT(run.log, Not(HasSubstr("is already in use")));
  expect_nothing_left(run);
}

// The demo's task allowing HTTPS: its run ends without stopping the
// application, which keeps serving while the platform asks for an update;
// with the demo's start script, and with one that detaches its server,
// which then no registration of the first run reaches.
struct HttpsFollowUpCase {
  std::string name;
  std::map<std::string, std::string> origin_files;  // the start script, when not the demo's
};
void PrintTo(const HttpsFollowUpCase& c, std::ostream* os) { *os << c.name; }

class HttpsFollowUp : public testing_support::StandInFixTest, public ::testing::WithParamInterface<HttpsFollowUpCase> {
 protected:
  HttpsFollowUp() : StandInFixTest([](Json& task) { task["allowHttps"] = true; }) {}
};

TEST_P(HttpsFollowUp, TheFollowUpsTestsReachItsOwnApplicationAfterTheFirstOneEnded) {
  std::mutex mutex;
  std::map<int, std::optional<process::ProcessHandle>> serving;  // by the runs finished: who listens then
  task_platform_.ask_follow_ups(1, [&](int finished_runs) {
    const auto holders = utils::port_listeners(port_);
    std::lock_guard lock(mutex);
    if (holders.size() == 1 && holders.front().pid) serving[finished_runs] = process::ProcessHandle::open(*holders.front().pid);
    else serving[finished_runs] = std::nullopt;
  });
  testing_support::DemoRoad road = stand_in_fix_road();
  road.origin_files = GetParam().origin_files;
  road.task_acquisition = "wait_for_available";
  testing_support::DemoRun run;
  process::Process program = start_demo(road, run);
  const auto status = program.wait(15min);
  ASSERT_TRUE(status.has_value()) << "the worker did not end";
  const std::string log = read_log();
  EXPECT_EQ(status->code, 0) << log;

  // Both runs tested the application and finished "SUCCESS".
  std::vector<std::string> finishes;
  for (const Json& update : bodies("PATCH", task_path_))
    if (update.value("status", "") != "IN_PROGRESS") finishes.push_back(update.value("status", ""));
  EXPECT_EQ(finishes, (std::vector<std::string>{"SUCCESS", "SUCCESS"})) << log;
  const auto phases = task_platform_.phase_names();
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "Run Test Cases"), 2) << ::testing::PrintToString(phases);
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "Stop Application"), 0);
  EXPECT_THAT(log, Not(HasSubstr("is already in use")));

  // After each run one application of the worker served the port: the
  // first run's had ended before the follow-up's started, whose tests it is
  // that passed.
  std::lock_guard lock(mutex);
  ASSERT_EQ(serving.size(), 2u) << log;
  ASSERT_TRUE(serving[1] && serving[2]) << log;
  EXPECT_NE(serving[1]->pid(), serving[2]->pid());
  EXPECT_FALSE(serving[1]->running());
  // The worker's exit ended the follow-up's.
  expect_nothing_left(run);
  // What was left all the same is ended here, after the checks.
  for (auto& [runs, handle] : serving)
    if (handle && handle->running()) handle->kill();
}

INSTANTIATE_TEST_SUITE_P(Rows, HttpsFollowUp,
                         ::testing::Values(HttpsFollowUpCase{"TheDemosStartScript", {}},
                                           HttpsFollowUpCase{"AStartScriptThatDetachesItsServer",
                                                             {{"run.sh", kDetachingScript}}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace held_port
}  // namespace
}  // namespace rirorer::cli
