// The demo's task on the start-script road with a start script that
// detaches its server from the worker's session (`setsid -f`, as
// start-stop-daemon --background or a double fork does): the server is then
// neither a child of the worker nor in the group of anything it started.
// Each server writes its process id down before it serves. The first start
// serves a page without the greeting, so that the first test run fails and
// the task goes on to a second iteration, whose start serves the fixed
// application:
//
//   what is shown                        how
//   the first server was the run's       the first test run failed on its page
//   the restart ends it                  the second server is another
//                                        process, the first has ended, and
//                                        the second start refused nothing
//   the second iteration ran on the      its test run finished, the task
//   second server                        "SUCCESS"
//   nothing of the run is left           no listener on the port, no server
//                                        running after the worker's end
//   the marker stays with the start      the start script's environment holds
//                                        it; the test runner's and the
//                                        agent's do not
//   a marker the worker inherited        (another worker's, as a worker
//   is not passed on                     started from an application start
//                                        has) reaches none of its children
//
// A listener that another process held before the start is still refused
// with such a script: held_port_end_to_end_test.cpp.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "support/core/json_value.hpp"
#include "support/process/proc_info.hpp"
#include "support/process/process_handle.hpp"
#include "testing/fake_program.hpp"
#include "testing/locations.hpp"
#include "utils/start_marker.hpp"

namespace rirorer::cli {
namespace {
// Its own names: the test programs' sources are compiled in batches.
namespace detached_server {

namespace fs = std::filesystem;
using Json = core::Json;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Each start appends its environment to $HOME/start-<n>.env and detaches
// its server, which appends its own id to $HOME/servers first.
constexpr const char* kDetachingScript = R"(#!/bin/sh
n=$(( $(cat "$HOME/starts" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$HOME/starts"
env > "$HOME/start-$n.env"
if [ "$n" -eq 1 ]; then
  # No greeting page: the first test run fails.
  exec setsid -f sh -c 'echo $$ >> "$HOME/servers"; exec python3 -m http.server --bind 127.0.0.1 "$PORT"'
fi
exec setsid -f sh -c 'echo $$ >> "$HOME/servers"; exec python3 "$0"' "$(dirname "$0")/app.py"
)";

bool alive(pid_t pid) {
  const auto info = process::process_info(pid);
  return info && info->state != 'Z';
}

std::vector<pid_t> read_ids(const fs::path& path) {
  std::vector<pid_t> ids;
  std::ifstream in(path);
  for (long id = 0; in >> id;) ids.push_back(static_cast<pid_t>(id));
  return ids;
}

// The value the start marker has in an `env` listing; empty when absent.
std::string marker_in(const std::string& listing) {
  const std::string key = "\n" + std::string(utils::START_MARKER_VARIABLE) + "=";
  const std::string lines = "\n" + listing;
  const std::size_t at = lines.find(key);
  if (at == std::string::npos) return "";
  const std::size_t begin = at + key.size();
  return lines.substr(begin, lines.find('\n', begin) - begin);
}

// Another worker's marker in this worker's own environment.
constexpr const char* kInheritedMarker = "0123456789abcdef0123456789abcdef";

class DetachedServer : public testing_support::StandInFixTest {
 protected:
  testing_support::DemoRoad road() const {
    testing_support::DemoRoad road = stand_in_fix_road();
    road.origin_files = {{"run.sh", kDetachingScript}};
    road.env = {{"FAKE_QUORVELTA_RECORD", test_runner_.env().at("FAKE_QUORVELTA_RECORD")},
                {utils::START_MARKER_VARIABLE, kInheritedMarker}};
    return road;
  }

  rirorer::testing::FakeProgram test_runner_{rirorer::testing::fake_program_dir("fake_quorvelta"), "FAKE_QUORVELTA"};
};

TEST_F(DetachedServer, TheRestartEndsTheServerTheFirstStartDetachedAndTheSecondRunsOnItsOwn) {
  const testing_support::DemoRun run = run_demo(road());
  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;

  // Two starts, each on a server of its own; neither was refused, and the
  // first server was ended as the run's own.
  const std::vector<pid_t> servers = read_ids(env_.home() / "servers");
  EXPECT_EQ(servers.size(), 2u) << run.log;
  if (servers.size() == 2) {
    EXPECT_NE(servers[0], servers[1]);
  }
  EXPECT_THAT(run.log, Not(HasSubstr("is already in use")));
  if (!servers.empty()) {
    const std::string first_server = std::to_string(servers.front());
    EXPECT_THAT(run.log, HasSubstr("Process " + first_server + " on port " + std::to_string(port_) +
                                   " is of an application start of this worker"));
    EXPECT_THAT(run.log, Not(HasSubstr("Skipping process " + first_server)));
  }
  // Ended by the restart's stop already: the second start found nothing.
  EXPECT_THAT(run.log, Not(HasSubstr("left running by an earlier start")));
  const auto phases = task_platform_.phase_names();
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "Start Application"), 2) << ::testing::PrintToString(phases);
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "Fix Start App Errors"), 0);

  // The first test run met the first server's page, the second the fixed
  // application: the first server had ended before the second start.
  std::vector<std::string> test_runs;
  for (const Json& body : bodies("POST", rirorer::testing::TaskPlatform::runs_path("demo-suite")))
    test_runs.push_back(body.value("status", ""));
  EXPECT_EQ(test_runs, (std::vector<std::string>{"Failed", "Finished"}));
  const std::vector<Json> updates = bodies("PATCH", task_path_);
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back().value("status", ""), "SUCCESS");

  // Nothing of the run is left (what is, is ended here, after the check).
  for (pid_t server : servers) {
    EXPECT_FALSE(alive(server)) << "server " << server << " still runs";
    if (alive(server)) process::ProcessHandle::open(server).kill();
  }
  expect_nothing_left(run);

  // The marker went with each start, one value for the run, and nowhere else.
  const std::string first = marker_in(testing_support::read_text(env_.home() / "start-1.env"));
  EXPECT_THAT(first, MatchesRegex("[0-9a-f]{32}"));
  EXPECT_NE(first, kInheritedMarker);
  EXPECT_EQ(marker_in(testing_support::read_text(env_.home() / "start-2.env")), first);
  const std::vector<Json> runner_records = test_runner_.records();
  ASSERT_EQ(runner_records.size(), 2u);
  for (const Json& record : runner_records) EXPECT_FALSE(record["env"].contains(utils::START_MARKER_VARIABLE));
  EXPECT_FALSE(agent_.record()["env"].contains(utils::START_MARKER_VARIABLE));
  EXPECT_THAT(run.log, Not(HasSubstr(first)));
}

}  // namespace detached_server
}  // namespace
}  // namespace rirorer::cli
