#pragma once
// Drives one docker compose project of the customer's application: queries
// about its containers, the build under a no-output watchdog and the
// detached start (one attempt), the failure report of a failed start, the
// join of the worker's own container to the project's network, the attempt
// loop with a Docker daemon restart after a raised failure, the stop and the
// build-cache prune.
//
// Command forms (argv, never a shell):
//   project commands (build, up, down)  docker compose [--env-file F] -f C <sub...>
//   queries                             docker compose -f C <sub...>
//   one container                       docker <sub...> <container>
//
// What each operation answers:
//   get_containers           listing failed / one line not JSON -> empty (logged)
//   get_service_names        any failure, 10 s time-out -> empty (error_ui)
//   is_main_app_running      no main app / inspect failed -> false (error_ui)
//   get_main_app_status      {"status": not_found | running | stopped | error, ...}
//   run_compose              true; false after a successful daemon restart used
//                            the last attempt; else "Failed to run docker-compose
//                            after N attempts" (core::RuntimeError)
//   stop_compose             true / false; never raises for ordinary failures
//   clear_cache              true / false
// A docker program that cannot be started is raised by the queries.
//
// Every wait, pause and time-out comes from DockerComposeSettings, so tests
// never wait for real.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/app_runner/docker_build_watchdog.hpp"
#include "helper/app_runner/host_stats.hpp"
#include "support/core/clock.hpp"
#include "support/core/json_fwd.hpp"
#include "support/process/process.hpp"

namespace rirorer::helper::app_runner {

inline constexpr int DOCKER_BUILD_TIMEOUT_SECONDS = 10800;
inline constexpr int DOCKER_UP_TIMEOUT_SECONDS = 10800;

using Seconds = core::Seconds;

// The daemon restart and the diagnostics, which also stand on their own.
struct DaemonSettings {
  const core::Clock* clock = &core::system_clock();
  core::Sleeper* sleeper = &core::real_sleeper();
  const HostStats* host_stats = &proc_host_stats();
  Seconds restart_command_timeout{30.0};
  Seconds max_wait_time{60.0};
  Seconds probe_timeout{10.0};
  Seconds probe_pause{2.0};
  // The diagnostics commands (docker info, ps -a, system df): a wedged
  // daemon must not hold the attempt loop forever.
  Seconds diagnostics_timeout{120.0};
};

struct DockerComposeSettings {
  DaemonSettings daemon;
  int delay = 5;        // seconds between attempts
  int max_retries = 1;  // attempts to start or stop
  Seconds restart_pause{5.0};
  // The listing, the inspects, the log fetch, the network join and "down":
  // generous bounds so that a wedged daemon cannot hold the task forever.
  Seconds query_timeout{120.0};
  Seconds service_names_timeout{10.0};
  Seconds build_timeout{static_cast<double>(DOCKER_BUILD_TIMEOUT_SECONDS)};
  Seconds up_timeout{static_cast<double>(DOCKER_UP_TIMEOUT_SECONDS)};
  Seconds watchdog_join_timeout{15.0};
  int no_output_timeout_seconds = DOCKER_BUILD_NO_OUTPUT_TIMEOUT_SECONDS;
  int watchdog_poll_seconds = DOCKER_BUILD_WATCHDOG_POLL_INTERVAL_SECONDS;
  int watchdog_warn_seconds = DOCKER_BUILD_WATCHDOG_WARN_INTERVAL_SECONDS;
  BuildWatchdogTiming watchdog_timing;
  // The build log without a log folder.
  std::string shared_build_log = "/tmp/docker_build.log";
  // The failure report.
  Seconds report_pause{5.0};
  Seconds unhealthy_listing_timeout{10.0};
  Seconds unhealthy_inspect_timeout{15.0};
  Seconds log_tail_timeout{10.0};
  Seconds clear_cache_timeout{300.0};
};

// Restarts the Docker daemon through sudo (systemctl, then service) and
// waits until `docker version` answers; true when it did. Never raises for
// ordinary failures.
bool restart_docker_daemon(const DaemonSettings& settings = {});
// Logs memory, disk and docker's own view; never raises for ordinary failures.
void print_diagnostics(const DaemonSettings& settings = {});

class DockerComposeManager {
 public:
  explicit DockerComposeManager(std::string compose_file = "docker-compose.yml",
                                std::optional<std::string> env_file_path = std::nullopt,
                                std::optional<std::string> log_dir = std::nullopt, DockerComposeSettings settings = {});

  const std::string& compose_file() const noexcept { return compose_file_; }
  const std::optional<std::string>& env_file_path() const noexcept { return env_file_path_; }
  const std::optional<std::string>& log_dir() const noexcept { return log_dir_; }
  int delay() const noexcept { return settings_.delay; }
  int max_retries() const noexcept { return settings_.max_retries; }

  // ---- queries ----
  std::vector<core::Json> get_containers() const;
  std::vector<std::string> get_containers_names() const;
  std::vector<std::string> get_service_names() const;
  std::optional<std::string> find_main_app() const;
  bool is_main_app_running() const;
  core::Json get_main_app_status() const;
  // Without follow: the log text (empty after a failure). With follow, use
  // follow_container_logs.
  std::string get_container_logs(const std::string& container_name) const;
  // The running `docker logs -f` child, its output (stderr merged) captured.
  process::Process follow_container_logs(const std::string& container_name) const;

  // ---- start ----
  bool run_compose(bool run_build = true);
  // One build-and-start attempt.
  bool run_compose_once(bool run_build = true);
  void connect_to_compose_network() const;
  void write_compose_failure(std::string error_output, const std::string& build_log_path) const;
  std::string collect_unhealthy_container_details() const;

  // ---- stop ----
  bool stop_compose();
  bool stop_compose_once();
  bool clear_cache();

 private:
  std::vector<std::string> project_command(const std::vector<std::string>& rest) const;
  std::vector<std::string> query_command(const std::vector<std::string>& rest) const;
  struct Attempt;
  bool build_phase(Attempt& attempt);
  bool start_phase(Attempt& attempt);

  std::string compose_file_;
  std::optional<std::string> env_file_path_;
  std::optional<std::string> log_dir_;
  DockerComposeSettings settings_;
  // Builds whose output ended but which outlived the wait for their end:
  // still owned here (and by the process registry's clean-up), never orphans.
  std::vector<process::Process> running_builds_;
};

}  // namespace rirorer::helper::app_runner
