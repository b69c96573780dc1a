#include "services/devcontainer/helpers/workspace_permissions.hpp"

#include <unistd.h>

#include <string>
#include <vector>

#include "services/devcontainer/helpers/detail/workspace_permissions_detail.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "support/process/checked_run.hpp"
#include "support/process/process.hpp"
#include "utils/timer.hpp"

namespace rirorer::services::devcontainer {
namespace {

constexpr logging::FileLogger<"rirorer.services.devcontainer.helpers.workspace_permissions"> workspace_permissions_logger{};

// What the messages show of a child's standard error.
constexpr std::size_t kShownStderr = 200;

std::string shown_stderr(const std::string& text) {
  return core::cut_code_points(core::py_strip(text), kShownStderr);
}

// Runs `argv` to its end within `timeout`, in a process group of its own.
process::RunResult run_child(const std::vector<std::string>& argv, std::chrono::nanoseconds timeout,
                             const PermissionOptions& options) {
  process::SpawnOptions spawn{.argv = argv, .group = process::GroupMode::NewGroup};
  if (options.environment) {
    spawn.env = *options.environment;
    spawn.inherit_env = false;
  }
  return process::run(std::move(spawn), timeout);
}

bool setfacl_on_path(const PermissionOptions& options) {
  if (!options.environment) return process::find_program("setfacl").has_value();
  const auto path = options.environment->find("PATH");
  return process::find_program("setfacl", path == options.environment->end() ? "" : path->second).has_value();
}

// "TimeoutExpired(\"Command '[...]' timed out after 300 seconds\")"
std::string failure_repr(const core::Error& error) {
  return std::string(error.kind()) + "(" + core::py_repr(error.what()) + ")";
}

}  // namespace

namespace detail {

void apply_workspace_acl(const std::string& repo_name, const std::string& repo_path, long long container_uid,
                         long long host_uid, const PermissionOptions& options) {
  const std::vector<std::string> entries = {"-m", "u:" + std::to_string(container_uid) + ":rwX", "-m",
                                            "u:" + std::to_string(host_uid) + ":rwX"};
  const utils::Timer timer;
  try {
    for (const bool default_entries : {false, true}) {
      std::vector<std::string> argv = {"setfacl", "-R"};
      if (default_entries) argv.push_back("-d");
      argv.insert(argv.end(), entries.begin(), entries.end());
      argv.push_back(repo_path);
      const process::RunResult result = run_child(argv, options.setfacl_timeout, options);
      if (result.timed_out) throw process::CommandTimeoutError(argv, options.setfacl_timeout);
      // Ended by a signal: the worker is stopping its children, so no
      // further run is started.
      if (result.status.signal)
        throw process::CommandFailedError(argv, process::exit_code(result.status), result.stdout_text,
                                          result.stderr_text);
      if (result.status.ok()) continue;
      workspace_permissions_logger().debug_ui("setfacl path: {} ACL on '{}' returned exit={}: {}{}",
                                    default_entries ? "default" : "access", repo_name,
                                    process::exit_code(result.status), core::py_repr(shown_stderr(result.stderr_text)),
                                    default_entries ? " (continuing)"
                                                    : " (continuing; ACL still landed on owned paths)");
    }
  } catch (const core::Error& error) {
    workspace_permissions_logger().debug_ui("setfacl path: on '{}' raised {}; ignoring", repo_name, failure_repr(error));
    return;
  }
  workspace_permissions_logger().debug_ui("setfacl path: applied rwX for uid={} (and host uid={}) on '{}' ({})", container_uid,
                                host_uid, repo_name, timer.elapsed_formatted());
}

void chown_workspace(const std::string& repo_name, const std::string& repo_path, long long container_uid,
                     long long container_gid, const PermissionOptions& options) {
  const utils::Timer timer;
  const std::string owner = std::to_string(container_uid) + ":" + std::to_string(container_gid);
  const std::vector<std::string> argv = {"chown", "-R", owner, repo_path};
  const process::RunResult result = run_child(argv, options.chown_timeout, options);  // a start failure passes on
  std::string failure;
  if (result.timed_out) {
    failure = process::CommandTimeoutError(argv, options.chown_timeout).what();
  } else if (!result.status.ok()) {
    failure = process::CommandFailedError(argv, process::exit_code(result.status), "", "").what();
  } else {
    workspace_permissions_logger().debug_ui("Host chown {} on '{}' workspace ({}) succeeded ({})", owner, repo_name, repo_path,
                                  timer.elapsed_formatted());
    return;
  }
  workspace_permissions_logger().warn_ui(
      "Host chown {} on '{}' workspace ({}) failed: {}. {} File ownership across the bind mount may be wrong; "
      "in-container writes may surface as Permission denied.",
      owner, repo_name, repo_path, failure, shown_stderr(result.stderr_text));
}

}  // namespace detail

void grant_container_access(const std::string& repo_name, const std::string& repo_path,
                            const utils::ImageIds& image_uid_gid, const PermissionOptions& options) {
  workspace_permissions_logger().debug_ui("grant_container_access(repo='{}', path='{}', container_uid={}, container_gid={})",
                                repo_name, repo_path, image_uid_gid.uid, image_uid_gid.gid);
  if (!setfacl_on_path(options)) {
    workspace_permissions_logger().debug_ui("setfacl not on PATH; chown'ing '{}' workspace instead", repo_name);
    detail::chown_workspace(repo_name, repo_path, image_uid_gid.uid, image_uid_gid.gid, options);
    return;
  }
  detail::apply_workspace_acl(repo_name, repo_path, image_uid_gid.uid, static_cast<long long>(::geteuid()), options);
}

}  // namespace rirorer::services::devcontainer
