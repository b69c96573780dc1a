// The manager's private helpers: failure results and readiness deadlines.
#include "services/devcontainer/detail/failure_result.hpp"
#include "services/devcontainer/detail/remaining_timeout.hpp"

#include <filesystem>
#include <fstream>

#include "support/core/pytext.hpp"

namespace rirorer::services::devcontainer::detail {

ExecResult failure_result(const std::string& repo, const std::string& output_file_path, const std::string& message,
                          int exit_code, const std::string& failure_reason) {
  if (!output_file_path.empty()) {
    std::error_code ignored;
    const auto folder = std::filesystem::path(output_file_path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    std::ofstream file(output_file_path, std::ios::binary | std::ios::trunc);
    file << message << "\n";
  }
  return {.exit_code = exit_code,
          .repo = repo,
          .output_file = output_file_path,
          .output_tail = message,
          .total_lines = 0,
          .output_truncated = false,
          .failure_reason = failure_reason};
}

std::string no_config_message(const std::string& repo, const std::vector<std::string>& configured_names) {
  return "No devcontainer config for repo '" + repo + "'. Available repos: " + core::py_list_repr(configured_names);
}

ExecResult repo_error(const std::string& repo, const std::vector<std::string>& configured_names) {
  return failure_result(repo, "", no_config_message(repo, configured_names));
}

std::optional<double> remaining_timeout(std::optional<core::WaitClock::time_point> deadline,
                                        const core::WaitClock& clock, const std::string& repo,
                                        const std::string& phase) {
  if (!deadline) return std::nullopt;
  const double remaining = core::Seconds(*deadline - clock.now()).count();
  if (remaining <= 0)
    throw ReadinessTimeoutError("Container readiness for '" + repo + "' timed out during " + phase);
  return remaining;
}

}  // namespace rirorer::services::devcontainer::detail
