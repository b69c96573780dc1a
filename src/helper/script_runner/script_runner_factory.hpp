#pragma once
// Makes script runners that all write their child's output to one log file,
// and picks the form of the command line for the system: on Windows the
// script or command line runs through "cmd.exe /c"; elsewhere a command line
// is handed to the runner unchanged and the runner runs it through bash,
// while a script file's path reaches bash as an argument of its own
// (bash -c 'exec "$0"' <path>), never spliced into command text.
//
//   ScriptRunnerFactory factory(app_log_folder + "/application.log");
//   auto runner = factory.create_script_runner(project + "/run.sh", project);
//
// The factory starts nothing, checks nothing and keeps no reference to the
// runners it makes. Since a runner empties its log file when its run starts,
// the shared file holds the output of the latest run. Any thread may ask for
// runners at any time.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/script_runner/script_runner.hpp"

namespace rirorer::helper::script_runner {

class ScriptRunnerFactory {
 public:
  explicit ScriptRunnerFactory(std::optional<std::string> log_file_path = std::nullopt)
      : log_file_path_(std::move(log_file_path)) {}
  virtual ~ScriptRunnerFactory() = default;

  const std::optional<std::string>& log_file_path() const noexcept { return log_file_path_; }

  // A new, not yet started runner for a script file, in `work_dir` (this
  // program's working folder when unset).
  std::shared_ptr<ScriptRunner> create_script_runner(const std::string& script_path,
                                                     const std::optional<std::string>& work_dir = std::nullopt) const;
  // The same for a command line; the two differ only in what the caller means.
  std::shared_ptr<ScriptRunner> create_command_runner(const std::string& command,
                                                      const std::optional<std::string>& work_dir = std::nullopt) const;
  // A runner whose child runs `argv` directly, without a shell, so that no
  // value in it is ever read as shell syntax; `command` is the text its log
  // lines show.
  std::shared_ptr<ScriptRunner> create_command_runner(std::vector<std::string> argv, std::string command,
                                                      const std::optional<std::string>& work_dir = std::nullopt) const;

 protected:
  // "cmd.exe /c " followed by the script path.
  std::shared_ptr<ScriptRunner> create_windows_script_runner_(const std::string& script_path,
                                                              const std::optional<std::string>& work_dir) const;
  // bash -c 'exec "$0"' <path>; the log lines show the path.
  std::shared_ptr<ScriptRunner> create_bash_script_runner_(const std::string& script_path,
                                                           const std::optional<std::string>& work_dir) const;

 private:
  const std::optional<std::string> log_file_path_;
};

}  // namespace rirorer::helper::script_runner
