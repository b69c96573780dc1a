/*
 * Forms log file paths from a folder, a kind, a time and a pid, and makes them unique within one
 * RunLogPaths by a number before the suffix.
 */
#include "services/devcontainer/run_log_paths.hpp"

#include <filesystem>
#include <utility>

#include "support/core/pytext.hpp"
#include "support/os_path/os_path.hpp"

namespace rirorer::services::devcontainer {
namespace {

constexpr std::string_view kLogSuffix = ".log";

// "<base>-<n>.log" of "<base>.log".
std::string numbered(const std::string& path, int n) {
  // The path must end in ".log": "build-x.log" with 2 becomes "build-x-2.log".
  return path.substr(0, path.size() - kLogSuffix.size()) + "-" + std::to_string(n) + std::string(kLogSuffix);
}

bool on_disk(const std::string& path) {
  // The link itself is examined, so a dangling link counts as taken. A path that cannot be
  // examined counts as free, which also keeps claim's loop from running on.
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

}  // namespace

std::string default_log_path(const std::string& workdir, const std::string& repo, const std::string& kind,
                             std::chrono::system_clock::time_point when, pid_t pid) {
  const std::string name =
      kind + "-" + core::local_strftime(when, "%Y%m%d-%H%M%S") + "-" + std::to_string(pid) + std::string(kLogSuffix);
  return os_path::join(os_path::join(os_path::join(workdir, RUN_LOGS_DIRNAME), repo), name);
}

RunLogPaths::RunLogPaths(std::string workdir, const core::Clock& clock, pid_t pid)
    : workdir_(std::move(workdir)), clock_(&clock), pid_(pid) {}

std::string RunLogPaths::claim(const std::string& repo, const std::string& kind) {
  const std::string first = default_log_path(workdir_, repo, kind, clock_->now(), pid_);
  std::lock_guard lock(mutex_);
  std::string path = first;
  // Numbered from the first path each time, giving "-3" and not "-2-3". The set covers paths whose
  // files are not written yet.
  for (int n = 2; handed_out_.contains(path) || on_disk(path); ++n) path = numbered(first, n);
  handed_out_.insert(path);
  return path;
}

}  // namespace rirorer::services::devcontainer
