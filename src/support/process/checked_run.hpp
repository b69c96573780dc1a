#pragma once
// Running a command to its end where the caller tells its failures apart by
// kind rather than by looking at a result:
//
//   try {
//     auto result = process::checked_run({.argv = {"docker", "compose", "up", "-d"}}, 10800s);
//   } catch (const process::CommandFailedError& e) {   // non-zero exit: e.stdout_text(), e.stderr_text()
//   } catch (const process::CommandTimeoutError& e) {  // outlived its time-out; the child's tree was killed
//   } catch (const process::ProgramNotFoundError& e) { // the program is not there
//   }
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/process/process.hpp"

namespace rirorer::process {

// The command ended with a non-zero exit status (or a signal: exit_code()
// is then minus the signal). Both captured texts come with it.
class CommandFailedError : public core::Error {
 public:
  CommandFailedError(const std::vector<std::string>& argv, int exit_code, std::string stdout_text,
                     std::string stderr_text);
  const char* kind() const noexcept override { return "CalledProcessError"; }
  int exit_code() const noexcept { return exit_code_; }
  const std::string& stdout_text() const noexcept { return stdout_text_; }
  const std::string& stderr_text() const noexcept { return stderr_text_; }

 private:
  int exit_code_;
  std::string stdout_text_;
  std::string stderr_text_;
};

// The command outlived its time-out; its tree was killed.
class CommandTimeoutError : public core::TimeoutError {
 public:
  CommandTimeoutError(const std::vector<std::string>& argv, std::chrono::nanoseconds timeout);
  const char* kind() const noexcept override { return "TimeoutExpired"; }
};

// One number for both ends: the exit code, or minus the signal that ended
// the child (-9 for SIGKILL); 0 when neither is known.
inline int exit_code(const ExitStatus& status) noexcept {
  return status.code ? *status.code : -status.signal.value_or(0);
}

// ['docker', 'compose', 'up'] — how the messages name a command.
std::string command_text(const std::vector<std::string>& argv);
// "10", "0.5": a time-out as the messages write it.
std::string seconds_text(std::chrono::nanoseconds timeout);

// process::run, then: a time-out is a CommandTimeoutError; with `check`, a
// non-zero exit is a CommandFailedError. Start failures as spawn() raises them.
RunResult checked_run(SpawnOptions options, std::optional<std::chrono::nanoseconds> timeout = std::nullopt,
                      bool check = true);

}  // namespace rirorer::process
