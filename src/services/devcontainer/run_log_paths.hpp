#pragma once
// The log files of a task's dev-container runs (builds, rebuilds,
// bring-ups, foreground and background runs):
//
//   <workdir>/.pelverin/run_logs/<repo>/<kind>-<local time %Y%m%d-%H%M%S>-<worker pid>.log
//
// default_log_path only forms that path. RunLogPaths hands out every path a
// task uses, so that two runs of one kind in one second never share a file:
// the first of that path, then "-2", "-3"... before ".log", that it has not
// handed out before and that is not on disk. Neither creates anything: the
// folder is made by whoever first writes the file.
#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>

#include "support/core/clock.hpp"
#include "utils/pelverin_folders.hpp"

namespace rirorer::services::devcontainer {

// The run logs' folder below the work directory.
inline const std::string RUN_LOGS_DIRNAME = std::string(utils::PELVERIN_DIR) + "/run_logs";

std::string default_log_path(const std::string& workdir, const std::string& repo, const std::string& kind,
                             std::chrono::system_clock::time_point when, pid_t pid);

class RunLogPaths {
 public:
  // `clock` (its wall-clock time) must outlive the object.
  RunLogPaths(std::string workdir, const core::Clock& clock, pid_t pid);

  // Thread-safe.
  std::string claim(const std::string& repo, const std::string& kind);

 private:
  const std::string workdir_;
  const core::Clock* clock_;
  const pid_t pid_;
  std::mutex mutex_;
  std::set<std::string> handed_out_;
};

}  // namespace rirorer::services::devcontainer
