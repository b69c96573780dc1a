#include "helper/app_runner/webapp_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "helper/script_runner/script_runner.hpp"
#include "helper/script_runner/script_runner_factory.hpp"
#include "support/process/proc_info.hpp"
#include "testing/fakes/utils/recording_process_registration.hpp"
#include "testing/helper/app_runner/status_server_app.hpp"
#include "testing/log_capture.hpp"
#include "testing/loopback.hpp"
#include "testing/temp_dir.hpp"
#include "testing/locations.hpp"
#include "support/http/curl_http_client.hpp"

namespace rirorer::helper::app_runner {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kServer = rirorer::testing::fake_program_dir("status_server") + "/status_server";

// The root logger's lines of the web runner itself (the script runner logs there too).
std::vector<std::string> runner_lines(const testing::LogCapture& log) {
  static const std::vector<std::string> kOwn = {"Application has stopped running", "webapp address: ", "App stopped",
                                                "Stopping webapp runner", "Waiting up to 5 seconds",
                                                "Cleaning up webapp runner"};
  std::vector<std::string> lines;
  for (const auto& message : log.messages())
    for (const auto& own : kOwn)
      if (message.starts_with(own)) {
        lines.push_back(message);
        break;
      }
  return lines;
}

class WebAppRunnerTest : public ::testing::Test {
 protected:
  std::unique_ptr<WebAppRunner> make(const std::string& script, std::optional<std::string> address,
                                     core::Seconds probe_timeout = core::Seconds(5)) {
    script_runner::ScriptRunnerFactory factory((logs.path() / "application.log").string());
    return std::make_unique<WebAppRunner>(
        factory.create_script_runner(script, project.str()), std::move(address),
        WebAppRunnerSettings{.registration = &registry, .http_client = std::make_shared<http::CurlHttpClient>(), .probe_timeout = probe_timeout});
  }

  testing::TempDir project;
  testing::TempDir logs;
  testing::RecordingProcessRegistration registry;
};

struct StatusProbeCase {
  const char* name;
  int status;  // what the application answers; 0: nothing listens
  bool running;
  std::string line;  // after "webapp address: <url>"
};

class WebAppRunnerProbeTest : public WebAppRunnerTest, public ::testing::WithParamInterface<StatusProbeCase> {};

TEST_P(WebAppRunnerProbeTest, OnlyStatus200IsRunning) {
  const StatusProbeCase& c = GetParam();
  const int port = http::loopback::closed_port();
  testing::StatusServerApp app(project.path(), kServer, c.status, port);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto runner = make(app.script_path(), url);
  testing::LogCapture log("root");
  // Before any run there is no thread: no request, false.
  EXPECT_EQ(runner->check_is_running(), false);
  EXPECT_EQ(runner->get_thread(), nullptr);
  ASSERT_EQ(runner->run(true), true);
  app.wait_ready();
  EXPECT_EQ(runner->check_is_running(), c.running);
  EXPECT_THAT(runner_lines(log), ElementsAre("Application has stopped running", "webapp address: " + url + c.line));
  runner->stop();
  EXPECT_TRUE(testing::process_ended(app.pid()));
  EXPECT_FALSE(runner->get_thread()->is_alive());
}

INSTANTIATE_TEST_SUITE_P(Cases, WebAppRunnerProbeTest,
                         ::testing::Values(StatusProbeCase{"Ok", 200, true, " is running and returned status 200."},
                                           StatusProbeCase{"NoContent", 204, false,
                                                     " is not running and returned status: 204."},
                                           StatusProbeCase{"NothingListens", 0, false, " is not reachable."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebAppRunnerTest, AListenerThatNeverAnswersIsNotRunningWithinTheTimeOut) {
  testing::StatusServerApp app(project.path(), kServer, 0);
  http::loopback::FullListener silent;
  auto runner = make(app.script_path(), silent.url("/"), core::Seconds(0.5));
  runner->run(true);
  app.wait_ready();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runner->check_is_running(), false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(WebAppRunnerTest, RunRegistersTheScriptRunnerOnceAndStopEndsTheWholeTree) {
  testing::StatusServerApp app(project.path(), kServer, 200);
  auto runner = make(app.script_path(), std::nullopt);
  runner->run(true);
  app.wait_ready();
  // Whatever ids were there at once are the script's bash and its descendants.
  const auto script_pid = runner->script_runner()->get_pid();
  ASSERT_TRUE(script_pid);
  for (pid_t pid : registry.child_pids()) EXPECT_TRUE(pid == *script_pid || pid == app.pid()) << pid;
  testing::LogCapture log("root");
  runner->stop();
  EXPECT_THAT(runner_lines(log), ElementsAre("Stopping webapp runner", "Waiting up to 5 seconds for thread to finish"));
  EXPECT_TRUE(testing::process_ended(app.pid()));
  EXPECT_TRUE(testing::process_ended(*script_pid));
  EXPECT_THAT(runner->get_output(), HasSubstr("serving"));
  // Ended: a second stop only says so, and a second run registers the same script runner again.
  testing::LogCapture again("root");
  runner->stop();
  EXPECT_THAT(runner_lines(again), ElementsAre("App stopped"));
  const auto registered = registry.script_runners();
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0]->command(), app.script_path());
}

TEST_F(WebAppRunnerTest, ARunWhileTheLastStillRunsEndsItAndTheNewRunOutlivesThatStop) {
  testing::StatusServerApp app(project.path(), kServer, 0);
  auto runner = make(app.script_path(), "http://127.0.0.1:1/");
  runner->script_runner()->set_timeout(std::chrono::milliseconds(20));  // frequent wake-ups that look at the flag
  runner->run(true);
  app.wait_ready();
  const auto first = runner->get_thread();
  const auto first_pid = runner->script_runner()->get_pid();
  ASSERT_TRUE(first_pid);

  runner->run(false);
  EXPECT_NE(runner->get_thread(), first);
  EXPECT_FALSE(first->is_alive());
  EXPECT_TRUE(testing::process_ended(app.pid()));
  EXPECT_TRUE(testing::process_ended(*first_pid));
  const auto registered = registry.script_runners();
  EXPECT_EQ(registered.size(), 2u);
  EXPECT_EQ(registered[0], registered[1]);  // one object: the registry keeps it once

  // The first run's stop is not carried over: the new run wakes up and goes
  // on to wake up again (a stop acted on would have ended it at the first).
  testing::LogCapture log("root");
  ASSERT_TRUE(log.wait_for(" running..."));
  log.clear();
  ASSERT_TRUE(log.wait_for(" running..."));
  EXPECT_THAT(log.messages(), Not(Contains(HasSubstr("Stopping script"))));
  const auto second_pid = runner->script_runner()->get_pid();
  ASSERT_TRUE(second_pid);
  EXPECT_NE(*second_pid, *first_pid);
  EXPECT_TRUE(runner->get_thread()->is_alive());
  runner.reset();
  EXPECT_TRUE(testing::process_ended(*second_pid));
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Each run of a task builds its application's runner anew, and the registry
// keeps the runner of a stopped application until the program ends: what
// the run held (the child's pidfd, its reader's wake-up, its copy of the log
// file) goes when the run ends, so the descriptors after three more
// start-stop cycles equal those after the first.
TEST_F(WebAppRunnerTest, AStoppedRunHoldsNoDescriptorWhileItsRunnerIsKept) {
  std::vector<std::unique_ptr<testing::TempDir>> projects;
  std::vector<std::unique_ptr<WebAppRunner>> kept;
  auto cycle = [&] {
    projects.push_back(std::make_unique<testing::TempDir>());
    testing::StatusServerApp app(projects.back()->path(), kServer, 200);
    kept.push_back(make(app.script_path(), std::nullopt));
    kept.back()->run(true);
    app.wait_ready();
    kept.back()->stop();
    EXPECT_TRUE(testing::process_ended(app.pid()));
    EXPECT_FALSE(kept.back()->get_thread()->is_alive());
  };
  cycle();
  const std::size_t after_one = open_descriptors();
  for (int follow_up = 0; follow_up < 3; ++follow_up) cycle();
  EXPECT_EQ(open_descriptors(), after_one);
}

TEST_F(WebAppRunnerTest, CleanupStopsThenCleansUpTheRegistry) {
  testing::StatusServerApp app(project.path(), kServer, 0);
  auto runner = make(app.script_path(), "http://127.0.0.1:1/");
  testing::LogCapture log("root");
  runner->cleanup();
  EXPECT_THAT(runner_lines(log), ElementsAre("Cleaning up webapp runner", "App stopped"));
  EXPECT_THAT(registry.calls(), ElementsAre("cleanup_all"));
  EXPECT_EQ(runner->get_name(), "http://127.0.0.1:1/");
  EXPECT_EQ(runner->get_containers_names(), std::vector<std::string>{});
  EXPECT_EQ(runner->get_container_name(), std::nullopt);
  EXPECT_EQ(runner->get_pelverin_created(), std::nullopt);
}

}  // namespace
}  // namespace rirorer::helper::app_runner
