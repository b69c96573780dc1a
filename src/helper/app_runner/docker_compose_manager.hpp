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
//                            the last attempt; else core::RuntimeError naming
//                            the attempts
//   stop_compose             true / false; never raises for ordinary failures
//   clear_cache              true / false
// A docker program that cannot be started is raised by the queries. A start
// that a stop of the worker cut short (the build or "up" ended under it)
// leaves by the registration's leave_if_exit_requested before any
// diagnostics, daemon restart, failure report or further attempt; a build
// under way when the signal's clean-up is over is killed then, as its
// watchdog kills it, since nothing else would end it.
// The start's waits are daemon.sleeper's, the stop's stop_sleeper's.
//
// Log streaming: one `docker compose logs -f` child per service writing into
// <log_dir>/<service>_<run_id>.log, and reader threads that hand the main
// application's lines to a callback; a reader holds only its own state, so
// it never touches a manager that has gone. stop_monitoring ends both; the
// destructor sends SIGTERM to the streams (no wait) and joins the readers.
// Every wait and time-out comes from DockerComposeSettings.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/app_runner/docker_build_watchdog.hpp"
#include "helper/app_runner/host_stats.hpp"
#include "support/core/clock.hpp"
#include "support/core/json_fwd.hpp"
#include "support/process/process.hpp"

namespace rirorer::utils {
class ProcessRegistration;
}  // namespace rirorer::utils

namespace rirorer::helper::app_runner {

inline constexpr int DOCKER_BUILD_TIMEOUT_SECONDS = 10800;
inline constexpr int DOCKER_UP_TIMEOUT_SECONDS = 10800;
// The bound of each query of the project, "down" among them.
inline constexpr core::Seconds COMPOSE_QUERY_TIMEOUT{120.0};
// The diagnostics (docker info, ps -a, system df) and the bound of each.
inline constexpr int DOCKER_DIAGNOSTICS_COMMANDS = 3;
inline constexpr core::Seconds DOCKER_DIAGNOSTICS_TIMEOUT{120.0};
// The stop of the log streaming: the wait for the main application's
// readers, and for each per-service stream after SIGTERM and after SIGKILL.
inline constexpr core::Seconds COMPOSE_LOG_READER_JOIN_TIMEOUT{2.0};
inline constexpr core::Seconds COMPOSE_LOG_STREAM_TERM_GRACE{5.0};
inline constexpr core::Seconds COMPOSE_LOG_STREAM_KILL_WAIT{2.0};

using Seconds = core::Seconds;

// The daemon restart and the diagnostics, which also stand on their own.
struct DaemonSettings {
  const core::Clock* clock = &core::system_clock();
  // The start's waits: the daemon restart's polls, and in the manager the
  // pauses between the start's attempts and before its failure report. On
  // the task's road, so the worker's ends at a stop. Required.
  core::Sleeper* sleeper = nullptr;
  const HostStats* host_stats = &proc_host_stats();
  Seconds restart_command_timeout{30.0};
  Seconds max_wait_time{60.0};
  Seconds probe_timeout{10.0};
  Seconds probe_pause{2.0};
  // The diagnostics commands (docker info, ps -a, system df): a wedged
  // daemon must not hold the attempt loop forever.
  Seconds diagnostics_timeout{DOCKER_DIAGNOSTICS_TIMEOUT};
};

struct DockerComposeSettings {
  DaemonSettings daemon;
  // The stop's pause between its attempts: the signal's clean-up stops the
  // project, so never a sleeper that a stop ends. Required.
  core::Sleeper* stop_sleeper = nullptr;
  // Whose stop a start that the stop cut short leaves on; the program's
  // when null.
  utils::ProcessRegistration* registration = nullptr;
  int delay = 5;        // seconds between attempts
  int max_retries = 1;  // attempts to start or stop
  Seconds restart_pause{5.0};
  // The listing, the inspects, the log fetch, the network join and "down",
  // bounded against a wedged daemon.
  Seconds query_timeout{COMPOSE_QUERY_TIMEOUT};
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
  // Log streaming: the wait for the main application's readers, and for a
  // per-service stream after SIGTERM and then after SIGKILL.
  Seconds log_reader_join_timeout{COMPOSE_LOG_READER_JOIN_TIMEOUT};
  Seconds stream_term_grace{COMPOSE_LOG_STREAM_TERM_GRACE};
  Seconds stream_kill_wait{COMPOSE_LOG_STREAM_KILL_WAIT};
};

// Receives one line of the main application's log, on the reader's thread.
using LogCallback = std::function<void(const std::string& line)>;

// Restarts the Docker daemon through sudo (systemctl, then service) and
// waits until `docker version` answers; true when it did. Never raises for
// ordinary failures.
bool restart_docker_daemon(const DaemonSettings& settings);
// Logs memory, disk and docker's own view; never raises for ordinary failures.
void print_diagnostics(const DaemonSettings& settings);

class DockerComposeManager {
 public:
  // Refuses settings without their two sleepers (core::InvalidValueError).
  DockerComposeManager(std::string compose_file, std::optional<std::string> env_file_path,
                       std::optional<std::string> log_dir, DockerComposeSettings settings);
  // Sends SIGTERM to every log stream still held (no wait), ends the child of
  // every reader still running and joins the readers.
  ~DockerComposeManager();
  DockerComposeManager(DockerComposeManager&&) noexcept;
  DockerComposeManager& operator=(DockerComposeManager&&) = delete;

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

  // ---- log streaming ----
  // One stream per compose service into <log_dir>/<service>_<run_id>.log
  // (appended, created when missing); log_dir must exist.
  void monitor_all_services_to_files(const std::string& log_dir, const std::string& run_id);
  // One stream; a failure is logged (error_ui) and nothing is recorded.
  void start_service_log_stream(const std::string& service_name, const std::string& log_dir,
                                const std::string& run_id);
  // Starts a reader of the main application container's log; without a
  // callback each line is logged (debug_ui).
  void monitor_main_app_logs(LogCallback log_callback = nullptr);
  // Stops the readers (waiting up to log_reader_join_timeout), then each
  // stream: SIGTERM, stream_term_grace, SIGKILL, stream_kill_wait.
  void stop_monitoring();
  // SIGTERM to each process, failures ignored; no wait, no kill.
  static void terminate_processes(std::vector<process::Process>& processes);

  const std::vector<process::Process>& log_processes() const noexcept { return log_processes_; }
  bool stop_logger() const noexcept { return stop_logger_; }
  // A reader started since the last stop_monitoring.
  bool has_log_thread() const noexcept { return log_thread_; }

 private:
  // Leaves as the worker's stop does once one was taken (the registration's
  // leave_if_exit_requested).
  void leave_if_stopped() const;
  utils::ProcessRegistration& registration() const;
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
  // Log streaming. Emptied in place only: the destructor ends what is left.
  std::vector<process::Process> log_processes_;
  struct LogReader;
  // Every reader started and not yet joined, newest last.
  std::vector<std::unique_ptr<LogReader>> log_readers_;
  bool log_thread_ = false;
  bool stop_logger_ = false;
  void join_finished_readers();
};

}  // namespace rirorer::helper::app_runner
