#include "helper/app_runner/app_runner_manager_factory.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <filesystem>
#include <system_error>

#include "helper/app_runner/docker_webapp_runner.hpp"
#include "helper/app_runner/webapp_runner.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/docker_compose_utils.hpp"
#include "utils/os_platform.hpp"
#include "utils/paths.hpp"
#include "utils/pelverin_folders.hpp"

namespace rirorer::helper::app_runner {
namespace {

namespace fs = std::filesystem;

constexpr logging::FileLogger<"rirorer.helper.app_runner.app_runner_manager_factory">
    app_runner_manager_factory_logger{};

// The start script: the trimmed name appended to the project folder as it
// is, "run.sh" ("run.bat" on Windows) when it is empty.
std::string get_script_path(const std::string& project_path, const std::optional<std::string>& startup_file) {
  app_runner_manager_factory_logger().debug_ui("startup_file: {}", startup_file.value_or("None"));
  const std::string name = core::py_strip(startup_file.value_or(""));
  if (!name.empty()) return project_path + "/" + name;
  return project_path + "/" + (utils::is_windows() ? "run.bat" : "run.sh");
}

// Adds the owner's execute bit and nothing else.
void ensure_script_is_executable(const std::string& script_path) {
  if (utils::is_windows()) return;
  try {
    const fs::perms perms = fs::status(script_path).permissions();
    if ((perms & fs::perms::owner_exec) != fs::perms::none) return;
    fs::permissions(script_path, perms | fs::perms::owner_exec, fs::perm_options::replace);
  } catch (const fs::filesystem_error& error) {
    throw core::Error("Failed to set execute permissions on " + script_path + ": " + error.code().message());
  }
  app_runner_manager_factory_logger().debug_ui("Added execute permission to {}", script_path);
}

// The host ports as numbers; a port that is no number is left out.
std::vector<int> port_numbers(const std::vector<utils::ComposePort>& ports) {
  std::vector<int> numbers;
  for (const auto& port : ports) {
    if (const auto* number = std::get_if<std::int64_t>(&port)) {
      numbers.push_back(static_cast<int>(*number));
    } else if (const auto* text = std::get_if<std::string>(&port)) {
      int value = 0;
      const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
      if (error == std::errc() && end == text->data() + text->size()) numbers.push_back(value);
    }
  }
  return numbers;
}

}  // namespace

DefaultAppRunnerManagerFactory::DefaultAppRunnerManagerFactory(
    std::string project_path, std::string application_log_path, std::optional<std::string> startup_file,
    std::optional<std::string> entry_point, std::optional<std::vector<int>> process_ports,
    data::StartupAppStrategy startup_strategy, std::optional<std::string> env_file_path,
    AppRunnerCollaborators collaborators)
    : project_path_(std::move(project_path)),
      application_log_path_(std::move(application_log_path)),
      script_runner_factory_(application_log_path_ + "/application.log"),
      startup_file_(std::move(startup_file)),
      entry_point_(std::move(entry_point)),
      process_ports_(std::move(process_ports)),
      startup_strategy_(startup_strategy),
      env_file_path_(std::move(env_file_path)),
      collaborators_(std::move(collaborators)) {
  if (!collaborators_.start_sleeper || !collaborators_.cleanup_sleeper)
    throw core::InvalidValueError("The application runner factory needs the sleepers of the start and of the stop");
  utils::create_folder(application_log_path_);
}

AppRunnerManagerSettings DefaultAppRunnerManagerFactory::manager_settings() const {
  return {.registration = collaborators_.registration,
          .start_wait_sleeper = collaborators_.start_sleeper,
          .console = collaborators_.console,
          .kill_ports = {}};
}

DockerComposeSettings compose_settings_of(const AppRunnerCollaborators& collaborators) {
  DockerComposeSettings settings;
  settings.daemon.sleeper = collaborators.start_sleeper;
  settings.stop_sleeper = collaborators.cleanup_sleeper;
  settings.registration = collaborators.registration;
  return settings;
}

AppRunnerBuild DefaultAppRunnerManagerFactory::build_app_run_manager() {
  auto& log = app_runner_manager_factory_logger();
  log.debug_ui("Building AppRunnerManager for project at {}", project_path_);
  if (startup_strategy_ == data::StartupAppStrategy::USING_DOCKER_COMPOSE) {
    const std::string folder = utils::resolve_quorvelta_path(project_path_);
    log.debug_ui("Finding docker compose file on {}", folder);
    const auto compose_file = utils::find_docker_compose_file(folder);
    if (compose_file && utils::path_exists(*compose_file)) {
      log.debug_ui("Docker Compose file located: {}. Building docker app runner.", *compose_file);
      auto manager = setup_docker_app_runner(*compose_file);
      return {std::move(manager), entry_point_};
    }
    log.warn_ui("Docker Compose file not found. Fallback to using ssh script.");
  }
  const std::string script_path = get_script_path(project_path_, startup_file_);
  if (!utils::path_exists(script_path)) {
    const utils::PelverinCompose bootstrap = utils::ensure_pelverin_folder_and_compose(project_path_);
    auto manager = setup_docker_app_runner(bootstrap.compose_file, bootstrap.pelverin_created);
    return {std::move(manager), entry_point_};
  }
  return {setup_script_app_runner(script_path), entry_point_};
}

std::shared_ptr<DefaultAppRunnerManager> DefaultAppRunnerManagerFactory::setup_script_app_runner(
    const std::string& script_path) {
  ensure_script_is_executable(script_path);
  auto script_runner = script_runner_factory_.create_script_runner(script_path, project_path_);
  auto app_runner = std::make_shared<WebAppRunner>(
      std::move(script_runner), entry_point_,
      WebAppRunnerSettings{.registration = collaborators_.registration, .http_client = collaborators_.http_client});
  return std::make_shared<DefaultAppRunnerManager>(std::move(app_runner), process_ports_, manager_settings());
}

std::shared_ptr<DefaultAppRunnerManager> DefaultAppRunnerManagerFactory::setup_docker_app_runner(
    const std::string& docker_compose_file, bool pelverin_created) {
  if (!utils::path_exists(docker_compose_file))
    throw core::FileNotFoundError("Docker compose file not found " + docker_compose_file);
  try {
    const utils::DockerComposeInfo info = utils::extract_docker_compose_info(docker_compose_file);
    std::vector<int> ports = port_numbers(info.processing_ports);
    entry_point_ = info.entrypoint_url;
    process_ports_ = ports;
    app_runner_manager_factory_logger().debug_ui("entrypoint: '{}', processing_ports: [{}]", info.entrypoint_url,
                                                 fmt::join(ports, ", "));
    const MakeComposeManager& make = collaborators_.make_compose_manager;
    auto docker_manager = make ? make(docker_compose_file, env_file_path_, application_log_path_)
                               : make_docker_compose_manager(docker_compose_file, env_file_path_,
                                                             application_log_path_, compose_settings_of(collaborators_));
    auto web_runner = std::make_shared<DockerWebAppRunner>(
        std::move(docker_manager), info.entrypoint_url, application_log_path_, pelverin_created,
        DockerWebAppRunnerSettings{.sleeper = collaborators_.start_sleeper, .http_client = collaborators_.http_client});
    return std::make_shared<DefaultAppRunnerManager>(std::move(web_runner), std::move(ports), manager_settings());
  } catch (const core::InvalidValueError& error) {
    throw core::RuntimeError(std::string("Failed to setup Docker app runner: ") + error.what());
  } catch (const core::FileNotFoundError& error) {
    throw core::RuntimeError(std::string("Failed to setup Docker app runner: ") + error.what());
  }
}

}  // namespace rirorer::helper::app_runner
