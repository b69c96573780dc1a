/*
 * Starts a sleep through a short-lived shell and learns its process id from a temporary file,
 * which is read and removed before the call returns or throws.
 */
#include "testing/support/process/detached_process.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/process/process.hpp"

namespace rirorer::testing {

pid_t leave_detached_sleep(const std::map<std::string, std::string>& env) {
  static int count = 0;
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("rirorer-detached-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
  std::map<std::string, std::string> variables = env;
  // The inner shell writes its own id there and then execs, which keeps the id, so the number is
  // the sleep's.
  variables["LEFT_ID_FILE"] = file.string();
  // Its output goes nowhere: the process left would hold a pipe open.
  const process::RunResult left = process::run(
      {.argv = {"sh", "-c",
                "setsid -f sh -c 'echo $$ > \"$LEFT_ID_FILE\"; exec sleep 30'; "
                "while [ ! -s \"$LEFT_ID_FILE\" ]; do sleep 0.01; done"},
       .env = variables,
       .stdout_mode = process::OutputMode::Null,
       .stderr_mode = process::OutputMode::Null},
      std::chrono::seconds(20));
  // Stays 0 when the file is missing, which the check below rejects.
  long id = 0;
  std::ifstream(file) >> id;
  // Removed before the check, so a failed start leaves no file either.
  std::filesystem::remove(file);
  if (!left.ok() || id <= 0) throw std::runtime_error("the detached process was not left: " + left.status.describe());
  return static_cast<pid_t>(id);
}

}  // namespace rirorer::testing
