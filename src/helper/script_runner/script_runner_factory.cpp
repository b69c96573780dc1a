#include "helper/script_runner/script_runner_factory.hpp"

#include "utils/os_platform.hpp"

namespace rirorer::helper::script_runner {

std::shared_ptr<ScriptRunner> ScriptRunnerFactory::create_script_runner(
    const std::string& script_path, const std::optional<std::string>& work_dir) const {
  if (utils::is_windows()) return create_windows_script_runner_(script_path, work_dir);
  return create_bash_script_runner_(script_path, work_dir);
}

std::shared_ptr<ScriptRunner> ScriptRunnerFactory::create_command_runner(
    const std::string& command, const std::optional<std::string>& work_dir) const {
  if (utils::is_windows()) return create_windows_script_runner_(command, work_dir);
  return std::make_shared<ScriptRunner>(command, work_dir, log_file_path_);
}

std::shared_ptr<ScriptRunner> ScriptRunnerFactory::create_command_runner(
    std::vector<std::string> argv, std::string command, const std::optional<std::string>& work_dir) const {
  return std::make_shared<ScriptRunner>(std::move(argv), std::move(command), work_dir, log_file_path_);
}

std::shared_ptr<ScriptRunner> ScriptRunnerFactory::create_windows_script_runner_(
    const std::string& script_path, const std::optional<std::string>& work_dir) const {
  return std::make_shared<ScriptRunner>("cmd.exe /c " + script_path, work_dir, log_file_path_);
}

std::shared_ptr<ScriptRunner> ScriptRunnerFactory::create_bash_script_runner_(
    const std::string& script_path, const std::optional<std::string>& work_dir) const {
  // The path reaches bash as an argument of its own, never as command text,
  // so a blank or a ';' in a project folder cannot start anything else; the
  // file still runs as itself, its "#!" line choosing the interpreter.
  return std::make_shared<ScriptRunner>(std::vector<std::string>{"bash", "-c", "exec \"$0\"", script_path},
                                        script_path, work_dir, log_file_path_);
}

}  // namespace rirorer::helper::script_runner
