#include "support/process/checked_run.hpp"

#include <utility>

#include "support/core/pytext.hpp"

namespace rirorer::process {
std::string seconds_text(std::chrono::nanoseconds timeout) {
  const double seconds = std::chrono::duration<double>(timeout).count();
  if (seconds == static_cast<double>(static_cast<long long>(seconds))) return std::to_string(static_cast<long long>(seconds));
  return core::py_float_repr(seconds);
}

std::string command_text(const std::vector<std::string>& argv) {
  std::string out = "[";
  for (const std::string& item : argv) out += (out.size() > 1 ? ", " : "") + core::py_repr(item);
  return out + "]";
}

CommandFailedError::CommandFailedError(const std::vector<std::string>& argv, int exit_code, std::string stdout_text,
                                       std::string stderr_text)
    : core::Error("Command '" + command_text(argv) + "' returned non-zero exit status " + std::to_string(exit_code) +
                  "."),
      exit_code_(exit_code),
      stdout_text_(std::move(stdout_text)),
      stderr_text_(std::move(stderr_text)) {}

CommandTimeoutError::CommandTimeoutError(const std::vector<std::string>& argv, std::chrono::nanoseconds timeout)
    : core::TimeoutError("Command '" + command_text(argv) + "' timed out after " + seconds_text(timeout) +
                         " seconds") {}

RunResult checked_run(SpawnOptions options, std::optional<std::chrono::nanoseconds> timeout, bool check) {
  const std::vector<std::string> argv = options.argv;
  RunResult result = run(std::move(options), timeout);
  if (result.timed_out) throw CommandTimeoutError(argv, *timeout);
  if (check && !result.status.ok())
    throw CommandFailedError(argv, exit_code(result.status), result.stdout_text, result.stderr_text);
  return result;
}

}  // namespace rirorer::process
