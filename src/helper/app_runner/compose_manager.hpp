#pragma once
// The docker compose project of one customer application, as the compose
// runner (docker_webapp_runner.hpp) drives it: every docker step of compose
// mode goes through this interface. make_docker_compose_manager gives the
// worker's one, a DockerComposeManager (docker_compose_manager.hpp) with the
// Docker daemon restart; tests hand the runner a recording one.
//
// Answers as DockerComposeManager gives them: run_compose true once the
// project is up, false or core::RuntimeError after its last attempt;
// stop_compose true / false; clear_cache and restart_docker_daemon report
// their failures in the log and never raise for ordinary failures.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/app_runner/docker_compose_manager.hpp"
#include "support/core/json_fwd.hpp"
#include "support/process/process.hpp"

namespace rirorer::helper::app_runner {

class ComposeManager {
 public:
  virtual ~ComposeManager() = default;
  virtual std::string compose_file() const = 0;

  virtual bool run_compose(bool run_build) = 0;
  virtual bool stop_compose() = 0;
  virtual bool clear_cache() = 0;
  virtual bool restart_docker_daemon() = 0;

  // Every container of the project, running and stopped, as docker reports it.
  virtual std::vector<core::Json> get_containers() = 0;
  virtual std::vector<std::string> get_containers_names() = 0;
  virtual std::optional<std::string> find_main_app() = 0;
  virtual bool is_main_app_running() = 0;
  virtual core::Json get_main_app_status() = 0;
  // The container's whole log; "" when it cannot be read.
  virtual std::string get_container_logs(const std::string& container_name) = 0;
  // The running `docker logs -f` of the container, its standard error merged
  // into its captured output; the caller reads it and ends it.
  virtual process::Process follow_container_logs(const std::string& container_name) = 0;

  // One log stream per service into <log_dir>/<service>_<run_id>.log.
  virtual void monitor_all_services_to_files(const std::string& log_dir, const std::string& run_id) = 0;
  // The main application container's lines, "[MAIN_APP] " first, to `log_callback`.
  virtual void monitor_main_app_logs(std::function<void(const std::string&)> log_callback) = 0;
  // Ends every stream and reader that the two calls above started.
  virtual void stop_monitoring() = 0;
};

// `settings` also paces the daemon restart (its `daemon` member).
std::shared_ptr<ComposeManager> make_docker_compose_manager(std::string compose_file,
                                                            std::optional<std::string> env_file_path,
                                                            std::optional<std::string> log_dir,
                                                            DockerComposeSettings settings = {});

}  // namespace rirorer::helper::app_runner
