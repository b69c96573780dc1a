#pragma once
// The dev-container road's commands: the `devcontainer` tool, docker and
// docker compose run as children whose output is streamed to a log file and
// watched for silence.
//
//   CommandContext context{.environment = road_environment("rirorer-task-42")};
//   ensure_container_up(base, "api", repo_path, workdir, log_path, context);
//   ExecResult result = exec_in_container(base, "api", repo_path, "make test", workdir, 300, log_path, context);
//
// Every child starts through process::spawn (the process registry knows it
// until it is reaped) in a session of its own, with the caller's
// environment as its whole environment, and is stopped as a process group.
//
// The streamed runner, stream_cmd:
//
//   the child ends by itself            StreamResult with its exit status (a
//                                       signal from outside gives -signal)
//   the wall-clock limit fires          CommandTimeoutError
//   the inactivity limit fires          a warn_ui line, then CommandTimeoutError
//                                       (naming the wall-clock limit)
//   the context's stop is requested     the group is killed; StreamResult with
//                                       the exit status that gave
//   the log file cannot be created      that failure, before any child starts
//   the child cannot be started         that failure; the log file is empty
//   output not UTF-8, the log file      that failure, after the child's group
//   cannot be written                   was killed (cleanup grace)
//
// Output lines end at "\n", "\r" or "\r\n"; trailing white space is cut, a
// blank line is dropped (no sign of life either), and a line that assigns a
// value to a name holding KEY, SECRET, TOKEN, PASSWORD or CREDENTIAL is
// redacted. Each kept line goes to the debug log, the log file and the tail.
// A line past process::MAX_LINE_BYTES is cut there (process::line_cut_note).
// Both limit threads are joined before the call returns.
//
// The CLI operations and the compose fallback:
//
//   run_build                  StreamResult as the runner gives it
//   ensure_container_up        returns only when `devcontainer up` exited 0
//   exec_in_container,         ExecResult: the exit status; 124 on a
//   docker_exec_in_container   time-out, 1 on any other failure of the run
//   start_exec_in_container,   the started child and its group id, at once
//   start_docker_exec_in_container
//   up_service_no_deps         (exit code, tail) of `docker compose run`;
//                              CommandTimeoutError past its budget
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "helper/activity_watchdog.hpp"
#include "services/devcontainer/helpers/exec_result.hpp"
#include "services/devcontainer/helpers/process_group.hpp"
#include "support/core/clock.hpp"
#include "support/core/errors.hpp"
#include "support/process/process.hpp"

namespace rirorer::services::devcontainer {

// Output lines kept in a tail, and the most bytes they may come to (an
// older line goes first past them, the newest stays).
inline constexpr std::size_t TAIL_LINES = 200;
inline constexpr std::size_t TAIL_BYTES = 1024 * 1024;
// Default inactivity limit of a streamed command.
inline constexpr int NO_OUTPUT_TIMEOUT_SECONDS = 3600;
// Default seconds between the inactivity watchdog's checks and its lines.
inline constexpr double HEARTBEAT_INTERVAL_SECONDS = 30.0;
// The grace of a kill by either limit, and of the clean-up after a failure.
inline constexpr double LIMIT_KILL_GRACE_SECONDS = 5.0;
inline constexpr double CLEANUP_KILL_GRACE_SECONDS = 2.0;
// The limit of the tool check's `npx ... --version`.
inline constexpr double CLI_CHECK_TIMEOUT_SECONDS = 60.0;
// The `devcontainer` tool this worker runs: installed beforehand (the
// project's scripts/install-deps.sh reads the pin here), never downloaded
// during a task.
inline constexpr std::string_view DEVCONTAINER_CLI_PACKAGE = "@devcontainers/cli@0.89.0";

// Seconds allowed for bringing a container up: the positive integer in
// DEVCONTAINER_UP_TIMEOUT_SECONDS, else 7200; read once, at the first call.
int UP_TIMEOUT();
// The same, read afresh.
int read_up_timeout();

// The result of a streamed command.
struct StreamResult {
  int exit_code = 0;
  std::string tail;  // the last kept lines, oldest first, joined by "\n"
  std::int64_t total_lines = 0;
  bool operator==(const StreamResult&) const = default;
};

// A streamed command stopped by either of its limits. It names the
// wall-clock limit the caller passed, also when the inactivity limit fired.
class CommandTimeoutError : public core::TimeoutError {
 public:
  CommandTimeoutError(std::vector<std::string> cmd, double timeout);
  const char* kind() const noexcept override { return "CommandTimeoutError"; }
  const std::vector<std::string>& cmd() const noexcept { return cmd_; }
  double timeout() const noexcept { return timeout_; }

 private:
  std::vector<std::string> cmd_;
  double timeout_;
};

// The events, signals and time the road's commands run by.
struct CommandTools {
  using EventFactory = std::function<std::shared_ptr<helper::WatchdogEvent>()>;

  const core::Clock* clock = &core::system_clock();
  // A background run's polls (wait_for_run), on the task's road: the
  // worker's ends at a stop. No default: a wait without one is refused.
  core::Sleeper* poll_sleeper = nullptr;
  // A process group's kill grace, which the clean-up runs (the manager's
  // end, the registry's after a signal): a plain one, never one that a stop
  // ends, which would not return there.
  core::Sleeper* kill_grace_sleeper = &core::real_sleeper();
  GroupSignalSender send_signal = send_group_signal;
  // A fresh event for each limited wait: a streamed run asks for its
  // wall-clock limit's, then its inactivity watchdog's.
  EventFactory make_event = [] { return std::make_shared<helper::ThreadEvent>(); };

  GroupKillTools kill_tools() const { return {send_signal, clock, kill_grace_sleeper}; }
};

// What every child of the road starts with, one per task.
struct CommandContext {
  // The child's whole environment (road_environment).
  std::map<std::string, std::string> environment;
  CommandTools tools;
  // Once requested, a streamed run's child group is killed and the run
  // returns the child's exit status (the worker's exit, the manager's end).
  std::stop_token stop;
};

// The environment of the road's children: this program's, without the
// worker's credentials and any value holding a registered secret (a compose
// file may copy a variable into a container the agent drives), plus
// COMPOSE_PROJECT_NAME, the task's compose project.
std::map<std::string, std::string> road_environment(const std::string& compose_project_name);

// Limits of one streamed run; the defaults are the road's.
struct StreamOptions {
  std::size_t tail_lines = TAIL_LINES;
  // Truncated to whole seconds (under one second: one), it is both the
  // watchdog's check interval and its warning interval.
  double heartbeat_interval = HEARTBEAT_INTERVAL_SECONDS;
  int no_output_timeout_seconds = NO_OUTPUT_TIMEOUT_SECONDS;
  double limit_kill_grace_seconds = LIMIT_KILL_GRACE_SECONDS;
  double cleanup_kill_grace_seconds = CLEANUP_KILL_GRACE_SECONDS;
};

// Runs `cmd` (no shell) in `workdir` within `timeout` seconds, its output
// streamed into `output_file_path` (its folder created), each log line
// headed by the bracketed `log_prefix`.
StreamResult stream_cmd(const std::vector<std::string>& cmd, const std::string& workdir, double timeout,
                        const std::string& log_prefix, const std::string& output_file_path,
                        const CommandContext& context, const StreamOptions& options = {});

// Starts `cmd` (no shell) in `workdir` in a session of its own, its output
// appended raw to the caller's `output_file_path`; returns the child and its
// pid (also its group id). It neither reads, waits, logs nor limits.
std::pair<process::Process, pid_t> start_streamed_process(const std::vector<std::string>& cmd,
                                                          const std::string& workdir,
                                                          const std::string& output_file_path,
                                                          const CommandContext& context);

// "devcontainer" + args when the tool is on the context's PATH, else
// "npx", "--no", "--offline", "--", DEVCONTAINER_CLI_PACKAGE + args: the
// package installed where npx looks from the command's folder (its
// node_modules or a parent's, then the global ones), never a download nor a
// question to the registry. Looked up at every call.
std::vector<std::string> build_devcontainer_cmd(const std::vector<std::string>& args, const CommandContext& context);

// Whether the tool can be run from `workdir`, the folder its commands will
// run in (where npx finds the package depends on it):
//
//   `devcontainer` on the context's PATH     returns
//   npx answers `--version` with status 0    returns
//     within `limit_seconds`, run in workdir
//   npx missing, another status, the limit   fails: "devcontainer CLI is not
//     passing, workdir missing                available. Install with: ...",
//                                             the underlying failure nested
void check_cli_available(const std::string& workdir, const CommandContext& context,
                         double limit_seconds = CLI_CHECK_TIMEOUT_SECONDS);

// ---- `devcontainer` operations on one repository --------------------------------
// A repository's configuration is config_path(devcontainer_base, repo) (devcontainer_json_builder.hpp).

StreamResult run_build(const std::string& config_path, const std::string& repo_path, const std::string& workdir,
                       int timeout, const std::string& output_file_path, const CommandContext& context,
                       const std::string& log_prefix = "BUILD");

// `up --remove-existing-container`: replaces the workspace's container.
// Fails naming the repository: a time-out with its limit, another failure
// with the exit status and the log.
void ensure_container_up(const std::string& devcontainer_base, const std::string& repo_name,
                         const std::string& repo_path, const std::string& workdir, const std::string& output_file_path,
                         const CommandContext& context, double timeout_seconds = UP_TIMEOUT());

// `exec ... -- bash -c command` in the foreground.
ExecResult exec_in_container(const std::string& devcontainer_base, const std::string& repo,
                             const std::string& repo_path, const std::string& command, const std::string& workdir,
                             int timeout, const std::string& output_file_path, const CommandContext& context);

// The same in the background: the output file (emptied first, its folder
// created) receives the raw output; the caller owns the child and its group.
// The command carries BACKGROUND_RUN_VARIABLE (`--remote-env`).
std::pair<process::Process, pid_t> start_exec_in_container(const std::string& devcontainer_base,
                                                           const std::string& repo, const std::string& repo_path,
                                                           const std::string& command, const std::string& workdir,
                                                           const std::string& output_file_path,
                                                           const CommandContext& context);

// The variable a background run's command carries inside its container:
// the run's own log file on the host. Ending the exec on the host leaves the
// command inside running, so the run is ended inside by this mark.
inline constexpr std::string_view BACKGROUND_RUN_VARIABLE = "PELVERIN_BACKGROUND_RUN";

// Sends SIGKILL to every process in `container` whose environment holds
// BACKGROUND_RUN_VARIABLE=`output_file`, looking as root and as the
// container's user (without CAP_SYS_PTRACE root cannot read another user's
// environment); each look is one limited `docker exec`, a failure logged.
void end_background_run_in_container(const std::string& container, const std::string& output_file,
                                     const CommandContext& context);

// ---- the compose fallback without dependencies ----------------------------------

// "rirorer-nodeps-<project>-<service>" ("rirorer-nodeps-<service>" without
// a project), each character outside [A-Za-z0-9_.-] replaced by "-". One
// project per task keeps another task's stale removal off this container.
std::string no_deps_container_name(std::string_view service_name, std::string_view compose_project_name = {});

// The compose project the context's children carry (COMPOSE_PROJECT_NAME),
// empty without one.
std::string compose_project_of(const CommandContext& context);

// Removes a stale container of the name (within min(60, timeout) seconds),
// then `docker compose run -d
// --no-deps` of the service sleeping forever (the checkout mounted at
// `workspace_folder` when both are given), all within `timeout` seconds.
std::pair<int, std::string> up_service_no_deps(const std::string& compose_path, const std::string& service_name,
                                               const std::string& workdir, double timeout,
                                               const std::string& output_file_path, const CommandContext& context,
                                               const std::string& repo_path = {},
                                               const std::string& workspace_folder = {});

// `docker exec [-w container_workdir] container bash -c command`.
ExecResult docker_exec_in_container(const std::string& container, const std::string& container_workdir,
                                    const std::string& repo, const std::string& command, const std::string& workdir,
                                    int timeout, const std::string& output_file_path, const CommandContext& context);

// The same in the background, as start_exec_in_container starts it
// (BACKGROUND_RUN_VARIABLE through `-e`).
std::pair<process::Process, pid_t> start_docker_exec_in_container(const std::string& container,
                                                                  const std::string& container_workdir,
                                                                  const std::string& repo, const std::string& command,
                                                                  const std::string& workdir,
                                                                  const std::string& output_file_path,
                                                                  const CommandContext& context);

}  // namespace rirorer::services::devcontainer
