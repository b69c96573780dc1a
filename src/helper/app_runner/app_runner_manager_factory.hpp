#pragma once
// Builds the application manager of one repository of a task, with the
// address at which the application answers; nothing here starts a process.
//
// The choice of build_app_run_manager():
//   strategy               compose file in the     start script   mode
//                          project's tool folder
//   USING_DOCKER_COMPOSE   yes                     not looked at  compose, that file
//   USING_DOCKER_COMPOSE   no (a WARN_UI line)     yes            script
//   either                 not found / not looked  no             compose, the bootstrap's
//   USING_SH_STARTUP_SCRIPT  not looked at         yes            script
// The tool folder is <project>/pelverin, else <project>/.qv-rirorer when only
// that exists; a compose file at the repository's root is not looked at. The
// start script is <project>/<startup_file trimmed>, "run.sh" when that is
// empty; it gains its owner's execute bit when it lacks it.
//
// A compose build replaces the factory's entry point and ports by those of
// the compose file, for this build and every later one; the pair returned
// carries the entry point after the build.
//
//   setup_docker_app_runner, file missing  core::FileNotFoundError naming the path
//   compose file unreadable or unusable    core::RuntimeError naming the reason
//                                          (the entry point and ports unchanged)
//   execute bit cannot be set              core::Error naming the script and
//                                          the reason
//   bootstrap, log folder                  as the container utilities raise them
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/startup_app_strategy.hpp"
#include "helper/app_runner/app_runner_manager.hpp"
#include "helper/app_runner/compose_manager.hpp"
#include "helper/script_runner/script_runner_factory.hpp"

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::helper::app_runner {

using MakeComposeManager = std::function<std::shared_ptr<ComposeManager>(
    const std::string& compose_file, const std::optional<std::string>& env_file_path,
    const std::optional<std::string>& log_dir)>;

// What the managers and runners of a factory use; null or empty: the program's
// own, except the HTTP client, which a web runner needs for its probes, and
// the two sleepers, which each say what their waits are for (a factory
// without one is refused, core::InvalidValueError). Both outlive every
// manager the factory builds.
struct AppRunnerCollaborators {
  utils::ProcessRegistration* registration = nullptr;
  // The waits of a start, on the task's road before any stop: the start
  // wait's pauses, the compose runner's 2-second pauses, the compose
  // start's retries, daemon-restart polls and failure-report pause. The
  // worker's ends at a stop (and then leaves as the stop does).
  core::Sleeper* start_sleeper = nullptr;
  // The waits that a stop's clean-up runs (the compose stop's pause between
  // its attempts): never one that a stop ends, which would not return in
  // the signal's clean-up.
  core::Sleeper* cleanup_sleeper = nullptr;
  console_ui::ConsoleHandler* console = nullptr;
  std::shared_ptr<http::HttpClient> http_client;
  // make_docker_compose_manager with the settings of compose_settings_of
  MakeComposeManager make_compose_manager;
};

// The compose manager's settings of `collaborators`: its start's waits and
// its stop's, and the registration whose stop it leaves on.
DockerComposeSettings compose_settings_of(const AppRunnerCollaborators& collaborators);

class DefaultAppRunnerManagerFactory final : public AppRunnerManagerFactory {
 public:
  // Creates `application_log_path` (with its parents); its errors pass through.
  DefaultAppRunnerManagerFactory(std::string project_path, std::string application_log_path,
                                 std::optional<std::string> startup_file = std::nullopt,
                                 std::optional<std::string> entry_point = std::nullopt,
                                 std::optional<std::vector<int>> process_ports = std::nullopt,
                                 data::StartupAppStrategy startup_strategy = data::StartupAppStrategy::USING_DOCKER_COMPOSE,
                                 std::optional<std::string> env_file_path = std::nullopt,
                                 AppRunnerCollaborators collaborators = {});

  AppRunnerBuild build_app_run_manager() override;
  // The compose-mode manager of `docker_compose_file`; `pelverin_created`
  // tells whether this build's bootstrap wrote that file.
  std::shared_ptr<DefaultAppRunnerManager> setup_docker_app_runner(const std::string& docker_compose_file,
                                                                   bool pelverin_created = false);

  const std::string& project_path() const { return project_path_; }
  const std::string& application_log_path() const { return application_log_path_; }
  const script_runner::ScriptRunnerFactory& script_runner_factory() const { return script_runner_factory_; }
  const std::optional<std::string>& entry_point() const { return entry_point_; }
  const std::optional<std::vector<int>>& process_ports() const { return process_ports_; }

 private:
  std::shared_ptr<DefaultAppRunnerManager> setup_script_app_runner(const std::string& script_path);
  AppRunnerManagerSettings manager_settings() const;

  std::string project_path_;
  std::string application_log_path_;
  script_runner::ScriptRunnerFactory script_runner_factory_;
  std::optional<std::string> startup_file_;
  std::optional<std::string> entry_point_;
  std::optional<std::vector<int>> process_ports_;
  data::StartupAppStrategy startup_strategy_;
  std::optional<std::string> env_file_path_;
  AppRunnerCollaborators collaborators_;
};

}  // namespace rirorer::helper::app_runner
