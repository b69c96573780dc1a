// The process registry with the application runners it stops, and with the
// compose build it ends at a stop.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "helper/app_runner/app_runner_manager.hpp"
#include "helper/app_runner/docker_compose_manager.hpp"
#include "helper/app_runner/docker_webapp_runner.hpp"
#include "helper/app_runner/webapp_runner.hpp"
#include "helper/console_ui/console_handler.hpp"
#include "helper/script_runner/script_runner.hpp"
#include "helper/script_runner/script_runner_factory.hpp"
#include "testing/fakes/helper/app_runner/recording_compose_manager.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/fakes/support/process/recording_child_observer.hpp"
#include "testing/helper/app_runner/status_server_app.hpp"
#include "testing/log_capture.hpp"
#include "testing/loopback.hpp"
#include "testing/temp_dir.hpp"
#include "testing/utils/fake_docker_scenario.hpp"
#include "workflow/process_registry.hpp"
#include "testing/locations.hpp"
#include "support/http/curl_http_client.hpp"
#include "support/process/process_handle.hpp"

namespace rirorer::workflow {
namespace {

using helper::app_runner::AppRunnerManagerSettings;
using helper::app_runner::DefaultAppRunnerManager;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RegistryAppRunnerTest : public ::testing::Test {
 protected:
  AppRunnerManagerSettings settings(core::Sleeper* sleeper) {
    return {.registration = &registry, .start_wait_sleeper = sleeper, .console = &console, .kill_ports = {}};
  }

  testing::TempDir project;
  testing::TempDir logs;
  ProcessRegistry registry{ProcessRegistry::Options{.terminate_grace = std::chrono::seconds(5), .kill_ports = {}}};
  std::istringstream in;
  std::ostringstream out;
  helper::console_ui::ConsoleHandler console{in, out, false, false};
};

TEST_F(RegistryAppRunnerTest, TheScriptRunnersCleanupCleansUpTheRegistryWithoutDeadlock) {
  const int port = http::loopback::closed_port();
  testing::StatusServerApp app(project.path(), rirorer::testing::fake_program_dir("status_server") + "/status_server", 200, port);
  helper::script_runner::ScriptRunnerFactory factory((logs.path() / "application.log").string());
  auto runner = std::make_shared<helper::app_runner::WebAppRunner>(
      factory.create_script_runner(app.script_path(), project.str()),
      "http://127.0.0.1:" + std::to_string(port) + "/",
      helper::app_runner::WebAppRunnerSettings{.registration = &registry, .http_client = std::make_shared<http::CurlHttpClient>()});
  // Pauses by waiting for the application to get ready (the first time).
  rirorer::testing::RecordingSleeper sleeper(nullptr, [&app, ready = false](core::Seconds) mutable {
    if (!std::exchange(ready, true)) app.wait_ready();
  });
  auto manager = std::make_shared<DefaultAppRunnerManager>(runner, std::nullopt, settings(&sleeper));
  manager->run(true);
  EXPECT_THAT(registry.get_running_processes_info().app_managers, ElementsAre(manager->name()));

  testing::LogCapture log("root");
  manager->cleanup();
  // The registry stopped the manager again: with the thread ended, its runner only says so.
  EXPECT_THAT(log.messages(logging::INFO), Contains("App stopped"));
  EXPECT_TRUE(log.contains("Stopping app manager: " + manager->name()));
  EXPECT_TRUE(testing::process_ended(app.pid()));
  EXPECT_THAT(registry.get_running_processes_info().app_managers, IsEmpty());
  EXPECT_FALSE(manager->is_thread_alive());
}

TEST_F(RegistryAppRunnerTest, HttpsExposureHoldsBackTheComposeRunner) {
  auto compose = std::make_shared<testing::RecordingComposeManager>();
  rirorer::testing::RecordingSleeper sleeper;
  auto manager = std::make_shared<DefaultAppRunnerManager>(
      std::make_shared<helper::app_runner::DockerWebAppRunner>(compose, "http://127.0.0.1:1/", std::nullopt, false,
                                                               helper::app_runner::DockerWebAppRunnerSettings{
                                                                   .sleeper = &sleeper, .http_client = std::make_shared<http::CurlHttpClient>()}),
      std::nullopt, settings(&sleeper));
  EXPECT_TRUE(manager->is_compose_mode());
  registry.register_app_manager(manager);
  registry.set_allow_https(true);
  testing::LogCapture log("root");
  registry.cleanup_all();
  EXPECT_TRUE(log.contains("Skipping docker compose stop (allowHttps): docker-http://127.0.0.1:1/"));
  EXPECT_THAT(compose->calls(), IsEmpty());
  registry.set_allow_https(false);
  registry.cleanup_all();
  EXPECT_THAT(compose->calls(), Contains("stop_compose"));
}

// A stop during a compose build whose client runs its work in a child, as
// the docker client runs its compose plug-in, and waits for it. What ends
// the build at a stop is the signal's clean-up (its last step ends every
// child this program started, with its descendants and its group), before
// the exit is requested: the client ends by its SIGTERM, not by the
// attempt's own kill at the exit request, and its work ends with it. A
// clean-up that ended only the client would leave the work running until
// the attempt's own end of the build's group.
TEST(RegistryComposeBuildTest, TheSignalsCleanupEndsTheBuildAndTheWorkItsClientRunsInAChild) {
  testing::TempDir temp;
  const std::string compose_file = "/project/docker-compose.yml";
  const std::string work_pid = (temp.path() / "work.pid").string();
  rirorer::testing::FakeDockerScenario docker(rirorer::testing::fake_program_dir("fake_docker"));
  docker.answer({"compose", "-f", compose_file, "build", "--progress", "plain", "--memory", "10g"},
                {.shell = "echo $$ > " + work_pid + "; echo '#1 building'; exec sleep 600"});
  ProcessRegistry registry{ProcessRegistry::Options{.terminate_grace = std::chrono::seconds(5), .kill_ports = {}}};
  rirorer::testing::RecordingSleeper sleeper;
  helper::app_runner::DockerComposeSettings settings;
  settings.daemon.sleeper = &sleeper;
  settings.stop_sleeper = &sleeper;
  settings.registration = &registry;
  helper::app_runner::DockerComposeManager manager(compose_file, std::nullopt, (temp.path() / "logs").string(),
                                                   settings);
  testing::LogCapture log("rirorer.helper.app_runner.docker_compose_manager");
  // The program's registry learns of every child the process layer starts.
  testing::RecordingChildObserver observer({.started = [&](pid_t pid, bool leads) { registry.child_started(pid, leads); },
                                            .reaped = [&](pid_t pid) { registry.child_reaped(pid); }});
  std::optional<bool> result;
  std::thread attempt([&] { result = manager.run_compose_once(true); });
  const pid_t build = observer.await_first();
  const bool building = log.wait_for("[BUILD] #1 building");
  pid_t work = 0;
  std::ifstream(work_pid) >> work;
  std::optional<process::ProcessHandle> work_handle;
  if (work > 0) work_handle = process::ProcessHandle::open(work);

  registry.cleanup_all();  // the signal's clean-up; its exit request comes only after it
  // Looked at as the clean-up ends: the attempt itself kills what is left of
  // the build's group half a second after the client's end.
  const bool work_ended = work_handle && !work_handle->running();
  // Whatever the clean-up left, so that the test fails rather than hangs.
  if (!work_ended && build > 0) ::kill(-build, SIGKILL);
  if (!work_ended && work > 0) ::kill(work, SIGKILL);
  attempt.join();
  ASSERT_TRUE(building) << "the build never ran its work";
  ASSERT_TRUE(work_handle) << "the work's process id was not written";
  EXPECT_TRUE(work_ended) << "the build's work outlived the signal's clean-up";
  EXPECT_EQ(result, false);
  EXPECT_EQ(temp.read("logs/docker_build.log"), "[BUILD] #1 building\n\n❌ BUILD FAILED (exit code: -15)\n");
}

}  // namespace
}  // namespace rirorer::workflow
