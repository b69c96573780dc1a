#pragma once
// The application runner of compose mode: the customer's application as a
// docker compose project. Every docker step goes through its ComposeManager
// (compose_manager.hpp); the runner fixes the order of the steps, archives
// old log files, chooses how logs are captured and turns the manager's
// answers into the runner's results.
//
//   run(first_run)    archive old logs; run_compose(true) (the build is
//                     always requested); false -> false, no capture, no
//                     pause; else start the capture, pause 2 s, true. A
//                     raised start failure passes through.
//   stop()            end the capture, stop_compose, archive the logs
//                     (also after a failed stop); its result.
//   cleanup()         stop, clear_cache, restart_docker_daemon, every time.
//   check_is_running  main container not running -> false, no request;
//                     any HTTP answer -> true; a request failure -> false
//                     (an ERROR_UI line).
//   get_output        per container the last 3,000 characters of its logs
//                     (500 shown in DEBUG_UI lines).
//
// Log capture: with a log folder one stream per service into
// "<service>_<run_id>.log" there, archived into "history/" by every run and
// stop; without one the main container's lines go to this runner's debug
// log. The run id, 8 hex digits from the strong random source, is drawn
// once per runner and kept for its whole life.
//
// Threads: operations come from the graph's thread, and stop also from the
// process registry's signal thread. The monitoring flag is kept under a lock
// that is never held while the compose manager works.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "helper/app_runner/app_runner.hpp"
#include "helper/app_runner/compose_manager.hpp"
#include "support/core/clock.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::helper::app_runner {

inline constexpr double COMPOSE_START_PAUSE_SECONDS = 2;
inline constexpr std::size_t OUTPUT_SHOWN_CHARS = 500;
inline constexpr std::size_t OUTPUT_KEPT_CHARS = 3000;

struct DockerWebAppRunnerSettings {
  // The 2-second pauses, on the task's road (the worker's ends at a stop);
  // required.
  core::Sleeper* sleeper = nullptr;
  std::shared_ptr<http::HttpClient> http_client;   // the probe's; required
  core::Seconds probe_timeout{5.0};
};

class DockerWebAppRunner final : public AppRunner {
 public:
  DockerWebAppRunner(std::shared_ptr<ComposeManager> docker_manager, std::string webapp_address,
                     std::optional<std::string> log_dir = std::nullopt, bool pelverin_created = false,
                     DockerWebAppRunnerSettings settings = {});

  std::optional<bool> run(bool first_run) override;
  void stop() override;
  void cleanup() override;
  std::optional<bool> check_is_running() override;
  std::string get_output() override;
  // "docker-" and the address.
  std::string get_name() const override;
  std::optional<std::string> get_container_name() override;
  std::vector<std::string> get_containers_names() override;
  std::optional<bool> get_pelverin_created() const override { return pelverin_created_; }

  // stop, a 2-second pause, run(true).
  bool restart();
  // {"webapp_address", "compose_file", "main_app_status", "containers", "is_web_responsive"}
  core::Json get_status();
  // The named container's logs, else the main container's; "" without one.
  std::string get_container_logs(const std::optional<std::string>& container_name = std::nullopt);
  // The same container's log followed: the compose manager's running
  // `docker logs -f`, which the caller reads and ends; nothing without a
  // container.
  std::optional<process::Process> follow_container_logs(
      const std::optional<std::string>& container_name = std::nullopt);
  const std::optional<std::string>& get_container_logs_dir() const { return log_dir_; }
  // The log folder (not a file).
  const std::optional<std::string>& get_log_file_path() const { return log_dir_; }

  const std::string& run_id() const { return run_id_; }
  const std::string& compose_file() const { return compose_file_; }
  const std::string& webapp_address() const { return webapp_address_; }
  bool is_monitoring() const;

 private:
  void cleanup_container_logs();
  void start_log_monitoring();
  void stop_log_monitoring();
  bool has_log_dir() const { return log_dir_ && !log_dir_->empty(); }
  core::Sleeper& sleeper() const;

  std::shared_ptr<ComposeManager> docker_manager_;
  std::string webapp_address_;
  std::string compose_file_;
  std::optional<std::string> log_dir_;
  bool pelverin_created_;
  DockerWebAppRunnerSettings settings_;
  std::string run_id_;
  mutable std::mutex mutex_;  // guards is_monitoring_
  bool is_monitoring_ = false;
};

}  // namespace rirorer::helper::app_runner
