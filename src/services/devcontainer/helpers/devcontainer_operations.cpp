// The `devcontainer` operations on one repository and the compose fallback
// without dependencies, over the streamed runner.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "services/devcontainer/helpers/detail/run_with_limit.hpp"
#include "services/devcontainer/helpers/devcontainer_cli.hpp"
#include "services/devcontainer/helpers/devcontainer_json_builder.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "support/process/unique_fd.hpp"
#include "support/regex/regex.hpp"

namespace rirorer::services::devcontainer {
namespace {

constexpr logging::FileLogger<"rirorer.services.devcontainer.helpers.devcontainer_cli">
    devcontainer_operations_logger{};

// What log lines show of a command and of a container id.
constexpr std::size_t kShownCommand = 120;
constexpr std::size_t kShownContainer = 12;
// What the error_ui line of a failed `devcontainer up` shows of its tail.
constexpr std::size_t kShownUpTail = 500;
// The stale container removal's own limit.
constexpr double kStaleRemovalLimitSeconds = 60.0;

// The limit of each look for a background run's processes in a container.
constexpr double kEndRunLimitSeconds = 30.0;

// `environment`: NAME=VALUE given to the command alone, or nothing.
std::vector<std::string> exec_args(const std::string& repo_path, const std::string& config_path,
                                   const std::string& command, const std::string& environment = {}) {
  std::vector<std::string> args = {"exec", "--workspace-folder", repo_path, "--config", config_path};
  if (!environment.empty()) args.insert(args.end(), {"--remote-env", environment});
  args.insert(args.end(), {"--", "bash", "-c", command});
  return args;
}

std::string background_mark(const std::string& output_file) {
  return std::string(BACKGROUND_RUN_VARIABLE) + "=" + output_file;
}

// Kills each process whose environment holds the line "$1"; the mark comes
// as an argument, never as script text.
constexpr std::string_view kEndMarkedProcesses =
    "for p in /proc/[0-9]*; do "
    "if tr '\\000' '\\n' < \"$p/environ\" 2>/dev/null | grep -qxF -e \"$1\"; "
    "then kill -KILL \"${p#/proc/}\" 2>/dev/null; fi; "
    "done; exit 0";

// The exec result of a run through the streamed runner, in its three forms.
ExecResult run_for_exec_result(const std::vector<std::string>& cmd, const std::string& repo,
                               const std::string& workdir, int timeout, const std::string& output_file_path,
                               const CommandContext& context) {
  ExecResult result{.repo = repo, .output_file = output_file_path};
  try {
    const StreamResult streamed = stream_cmd(cmd, workdir, timeout, "RUN - " + repo, output_file_path, context);
    result.exit_code = streamed.exit_code;
    result.output_tail = streamed.tail;
    result.total_lines = streamed.total_lines;
    result.output_truncated = streamed.total_lines > static_cast<std::int64_t>(TAIL_LINES);
  } catch (const CommandTimeoutError&) {
    result.exit_code = 124;
    result.output_tail = "Command timed out after " + std::to_string(timeout) + "s";
  } catch (const std::exception& error) {
    result.exit_code = 1;
    result.output_tail = error.what();
  }
  return result;
}

// Creates the folder of `path` and creates or empties the file.
void create_empty_file(const std::string& path) {
  const auto folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) core::throw_os_error(error.value(), "Cannot create the folder of '" + path + "'");
  }
  process::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) core::throw_os_error(errno, "Cannot open '" + path + "'");
}

std::string sanitised_name_part(std::string_view text) {
  static const regex::Regex outside(R"([^a-zA-Z0-9_.-])");
  return outside.replace_all(text, std::string_view("-"));
}

std::vector<std::string> docker_exec_args(const std::string& container, const std::string& container_workdir,
                                          const std::string& command, const std::string& environment = {}) {
  std::vector<std::string> cmd = {"docker", "exec"};
  if (!environment.empty()) cmd.insert(cmd.end(), {"-e", environment});
  if (!container_workdir.empty()) cmd.insert(cmd.end(), {"-w", container_workdir});
  cmd.insert(cmd.end(), {container, "bash", "-c", command});
  return cmd;
}

void remove_stale_container(const std::string& container_name, double timeout, const CommandContext& context) {
  const std::vector<std::string> cmd = {"docker", "rm", "-f", container_name};
  const double limit = std::min(kStaleRemovalLimitSeconds, timeout);
  try {
    const auto run = detail::run_with_limit(cmd, limit, context);
    if (run.timed_out) throw core::TimeoutError(detail::describe_failed_run(cmd, run, limit));
  } catch (const std::exception& error) {
    devcontainer_operations_logger().debug_ui("stale --no-deps container cleanup for {} failed: {}",
                                              core::py_repr(container_name), error.what());
  }
}

}  // namespace

StreamResult run_build(const std::string& config_path, const std::string& repo_path, const std::string& workdir,
                       int timeout, const std::string& output_file_path, const CommandContext& context,
                       const std::string& log_prefix) {
  const auto cmd = build_devcontainer_cmd(
      {"build", "--workspace-folder", repo_path, "--config", config_path, "--log-level", "info"}, context);
  devcontainer_operations_logger().debug_ui("devcontainer build: workspace-folder={} config={} (log={})", repo_path,
                                            config_path, output_file_path);
  return stream_cmd(cmd, workdir, timeout, log_prefix, output_file_path, context);
}

void ensure_container_up(const std::string& devcontainer_base, const std::string& repo_name,
                         const std::string& repo_path, const std::string& workdir, const std::string& output_file_path,
                         const CommandContext& context, double timeout_seconds) {
  const std::string config = config_path(devcontainer_base, repo_name);
  const auto cmd = build_devcontainer_cmd({"up", "--remove-existing-container", "--workspace-folder", repo_path,
                                           "--config", config, "--log-level", "info"},
                                          context);
  devcontainer_operations_logger().debug_ui("devcontainer up: repo={} workspace-folder={} config={} (log={})",
                                            core::py_repr(repo_name), repo_path, config, output_file_path);
  StreamResult result;
  try {
    result = stream_cmd(cmd, workdir, timeout_seconds, "UP - " + repo_name, output_file_path, context);
  } catch (const CommandTimeoutError&) {
    throw core::RuntimeError(fmt::format("devcontainer up timed out for {} after {:.1f}s", core::py_repr(repo_name),
                                         timeout_seconds));
  }
  if (result.exit_code != 0) {
    const std::string failed = fmt::format("devcontainer up failed for {} (exit={}, log={})",
                                           core::py_repr(repo_name), result.exit_code, output_file_path);
    devcontainer_operations_logger().error_ui("{}: {}", failed, core::last_code_points(result.tail, kShownUpTail));
    throw core::RuntimeError(failed);
  }
  devcontainer_operations_logger().debug_ui("devcontainer up successful for repo {}", core::py_repr(repo_name));
}

ExecResult exec_in_container(const std::string& devcontainer_base, const std::string& repo,
                             const std::string& repo_path, const std::string& command, const std::string& workdir,
                             int timeout, const std::string& output_file_path, const CommandContext& context) {
  const std::string config = config_path(devcontainer_base, repo);
  const auto cmd = build_devcontainer_cmd(exec_args(repo_path, config, command), context);
  devcontainer_operations_logger().debug_ui(
      "devcontainer exec: repo={} workspace-folder={} config={} cmd={} (log={})", core::py_repr(repo), repo_path,
      config, core::py_repr(core::cut_code_points(command, kShownCommand)), output_file_path);
  return run_for_exec_result(cmd, repo, workdir, timeout, output_file_path, context);
}

std::pair<process::Process, pid_t> start_exec_in_container(const std::string& devcontainer_base,
                                                           const std::string& repo, const std::string& repo_path,
                                                           const std::string& command, const std::string& workdir,
                                                           const std::string& output_file_path,
                                                           const CommandContext& context) {
  const std::string config = config_path(devcontainer_base, repo);
  const auto cmd =
      build_devcontainer_cmd(exec_args(repo_path, config, command, background_mark(output_file_path)), context);
  devcontainer_operations_logger().debug_ui(
      "devcontainer exec (background): repo={} workspace-folder={} config={} cmd={} (log={})", core::py_repr(repo),
      repo_path, config, core::py_repr(core::cut_code_points(command, kShownCommand)), output_file_path);
  create_empty_file(output_file_path);
  auto started = start_streamed_process(cmd, workdir, output_file_path, context);
  devcontainer_operations_logger().debug_ui("start_exec_in_container: repo={} pid={} pgid={} log={}",
                                            core::py_repr(repo), started.first.pid(), started.second, output_file_path);
  return started;
}

std::string no_deps_container_name(std::string_view service_name, std::string_view compose_project_name) {
  std::string name = "rirorer-nodeps-";
  if (!compose_project_name.empty()) name += sanitised_name_part(compose_project_name) + "-";
  return name + sanitised_name_part(service_name);
}

std::string compose_project_of(const CommandContext& context) {
  const auto found = context.environment.find("COMPOSE_PROJECT_NAME");
  return found == context.environment.end() ? std::string() : found->second;
}

std::pair<int, std::string> up_service_no_deps(const std::string& compose_path, const std::string& service_name,
                                               const std::string& workdir, double timeout,
                                               const std::string& output_file_path, const CommandContext& context,
                                               const std::string& repo_path, const std::string& workspace_folder) {
  const auto deadline = context.tools.clock->monotonic() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                core::Seconds(timeout));
  const std::string container_name = no_deps_container_name(service_name, compose_project_of(context));
  remove_stale_container(container_name, timeout, context);

  std::vector<std::string> cmd = {"docker", "compose", "-f",   compose_path,   "run",        "-d",
                                  "--no-deps", "--name", container_name, "--entrypoint", "sleep"};
  if (!repo_path.empty() && !workspace_folder.empty())
    cmd.insert(cmd.end(), {"-v", repo_path + ":" + workspace_folder, "-w", workspace_folder});
  cmd.insert(cmd.end(), {service_name, "infinity"});
  devcontainer_operations_logger().debug_ui(
      "docker compose run --no-deps: service={} name={} mount={} compose={} (log={})", core::py_repr(service_name),
      core::py_repr(container_name), core::py_repr(repo_path + ":" + workspace_folder), compose_path, output_file_path);

  const double remaining = core::Seconds(deadline - context.tools.clock->monotonic()).count();
  if (remaining <= 0) throw CommandTimeoutError(cmd, timeout);
  const StreamResult result =
      stream_cmd(cmd, workdir, remaining, "UP-NODEPS - " + service_name, output_file_path, context);
  return {result.exit_code, result.tail};
}

ExecResult docker_exec_in_container(const std::string& container, const std::string& container_workdir,
                                    const std::string& repo, const std::string& command, const std::string& workdir,
                                    int timeout, const std::string& output_file_path, const CommandContext& context) {
  const auto cmd = docker_exec_args(container, container_workdir, command);
  devcontainer_operations_logger().debug_ui("docker exec: repo={} container={} cmd={} (log={})", core::py_repr(repo),
                                            core::cut_code_points(container, kShownContainer),
                                            core::py_repr(core::cut_code_points(command, kShownCommand)),
                                            output_file_path);
  return run_for_exec_result(cmd, repo, workdir, timeout, output_file_path, context);
}

std::pair<process::Process, pid_t> start_docker_exec_in_container(const std::string& container,
                                                                  const std::string& container_workdir,
                                                                  const std::string& repo, const std::string& command,
                                                                  const std::string& workdir,
                                                                  const std::string& output_file_path,
                                                                  const CommandContext& context) {
  const auto cmd = docker_exec_args(container, container_workdir, command, background_mark(output_file_path));
  devcontainer_operations_logger().debug_ui("docker exec (background): repo={} container={} cmd={} (log={})",
                                            core::py_repr(repo), core::cut_code_points(container, kShownContainer),
                                            core::py_repr(core::cut_code_points(command, kShownCommand)),
                                            output_file_path);
  create_empty_file(output_file_path);
  auto started = start_streamed_process(cmd, workdir, output_file_path, context);
  devcontainer_operations_logger().debug_ui("start_docker_exec_in_container: repo={} pid={} pgid={} log={}",
                                            core::py_repr(repo), started.first.pid(), started.second,
                                            output_file_path);
  return started;
}

void end_background_run_in_container(const std::string& container, const std::string& output_file,
                                     const CommandContext& context) {
  for (const bool as_root : {true, false}) {
    std::vector<std::string> cmd = {"docker", "exec"};
    if (as_root) cmd.insert(cmd.end(), {"-u", "0"});
    cmd.insert(cmd.end(),
               {container, "sh", "-c", std::string(kEndMarkedProcesses), "sh", background_mark(output_file)});
    try {
      const auto run = detail::run_with_limit(cmd, kEndRunLimitSeconds, context);
      if (run.timed_out || !run.status.ok())
        devcontainer_operations_logger().debug_ui("ending background run {} in {}: {}", core::py_repr(output_file),
                                                  core::cut_code_points(container, kShownContainer),
                                                  detail::describe_failed_run(cmd, run, kEndRunLimitSeconds));
    } catch (const std::exception& error) {
      devcontainer_operations_logger().debug_ui("ending background run {} in {} failed: {}",
                                                core::py_repr(output_file),
                                                core::cut_code_points(container, kShownContainer), error.what());
    }
  }
}

}  // namespace rirorer::services::devcontainer
