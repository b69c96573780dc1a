// The process registry with the application runners it stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include "helper/app_runner/app_runner_manager.hpp"
#include "helper/app_runner/docker_webapp_runner.hpp"
#include "helper/app_runner/webapp_runner.hpp"
#include "helper/console_ui/console_handler.hpp"
#include "helper/script_runner/script_runner.hpp"
#include "helper/script_runner/script_runner_factory.hpp"
#include "testing/fakes/helper/app_runner/recording_compose_manager.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/helper/app_runner/status_server_app.hpp"
#include "testing/log_capture.hpp"
#include "testing/loopback.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/process_registry.hpp"
#include "testing/locations.hpp"
#include "support/http/curl_http_client.hpp"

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

}  // namespace
}  // namespace rirorer::workflow
