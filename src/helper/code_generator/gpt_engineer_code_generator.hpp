#pragma once
// The gpte generator: has the outside program gpte write the code of a
// project folder, answers gpte's console questions, starts the application
// through the start script "run.sh" that gpte leaves behind and, when the
// start fails, has gpte repair the code in improve mode with the end of the
// script's log, up to a retry limit.
//
//   GptEngineerRiroRererator generator(project, "http://127.0.0.1:3000/", "gpt-4", factory, settings);
//   generator.generate_code("Write a todo app");
//   auto manager = generator.get_app_runner_manager();   // the running application
//
// generate_code(prompt): "prompt" in the project holds the prompt, then a
// normal gpte run; generate_code_improve_mode(prompt, files): "prompt", the
// selection file of `files` (all project files but the preprompt ones when
// empty), GPTE_TEST_MODE=True for the children, then an improve-mode run.
//
// A gpte run: gpte <project> --model <model> --use-custom-preprompts
// [extra arguments] [--improve], an argument vector, its traffic echoed raw
// on `out`. Normal mode answers "n" to its four questions (the first waited
// for without limit, the others question_wait each), improve mode "y" to
// "y/n"; then end_wait for the end of its output. No wait outlasts run_bound.
//
//   outcome                                  result
//   end of output not within end_wait        core::TimeoutError
//   run_bound passed                         the tree killed, core::TimeoutError
//   improve mode, no "run.sh"                core::Error naming the script
//   normal mode, no "run.sh"                 gpte again, at most max_reruns
//                                            times, then the same error
//   no script runner factory                 core::InvalidValueError
//   application answers                      a console line saying it is done
//   start fails                              log read, application stopped,
//                                            errors/retries grow; at max_retries
//                                            MaxRetriesExceeded, else an
//                                            improve-mode run with the error prompt
//   other errors                             passed on
//
// errors and retries count over the generator's whole life: once retries
// has reached max_retries, every later failed start raises at once. An
// application still running from an earlier call is stopped before the
// next start; a failing stop is a warning on the root logger.
#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "helper/app_runner/app_runner_manager.hpp"
#include "helper/app_runner/webapp_runner.hpp"
#include "helper/code_generator/code_generator.hpp"
#include "support/core/errors.hpp"
#include "utils/file_selector.hpp"
#include "utils/os_platform.hpp"

namespace rirorer::helper::script_runner {
class ScriptRunner;
class ScriptRunnerFactory;
}  // namespace rirorer::helper::script_runner

namespace rirorer::helper::code_generator {

class ExpectChild;

// The prompt of the Windows entry-point script (367 characters).
inline constexpr std::string_view WINDOWS_ENTRYPOINT_PROMPT_FILE_CONTENT =
    "\n"
    "        Make a windows script that\n"
    "        a) installs dependencies\n"
    "        b) runs all necessary parts of the codebase (in parallel if necessary)\n"
    "\n"
    "        \n"
    "        Avoid `start cmd /k` commands. just execute direct in the script\n"
    "\n"
    "        Prefer Use call: The call command ensures that the batch file continues to the next command after "
    "executing a program.\n"
    "        ";

class MaxRetriesExceeded : public core::Error {
 public:
  explicit MaxRetriesExceeded(const std::string& message) : core::Error(message), message_(message) {}
  const std::string& message() const noexcept { return message_; }
  const char* kind() const noexcept override { return "MaxRetriesExceeded"; }

 private:
  std::string message_;
};

struct GpteGeneratorSettings {
  std::string program = "gpte";
  bool windows = utils::is_windows();
  // The wait of every answer-table entry but the first of each table.
  std::chrono::milliseconds question_wait{std::chrono::seconds(5)};
  std::chrono::milliseconds end_wait{std::chrono::seconds(5)};
  // Bounds every gpte run, the waits without limit included.
  std::chrono::milliseconds run_bound{std::chrono::minutes(60)};
  // Further normal-mode runs when gpte leaves no "run.sh".
  int max_reruns = 3;
  std::ostream* out = nullptr;                    // standard output when null
  console_ui::ConsoleHandler* console = nullptr;  // console_handler() when null
  app_runner::AppRunnerManagerSettings manager;
  app_runner::WebAppRunnerSettings runner;  // its HTTP client is required for a start
};

class GptEngineerRiroRererator : public RiroRererator {
 public:
  // On Windows (settings.windows) writes "entrypoint_prompt_file" into the
  // project and passes it to every gpte run.
  GptEngineerRiroRererator(std::string project_path, std::string app_address, std::string model = "gpt-4",
                           std::shared_ptr<const script_runner::ScriptRunnerFactory> script_runner_factory = nullptr,
                           GpteGeneratorSettings settings = {});

  // The record form has no prompt: core::InvalidValueError.
  void generate_code(const data::ProjectInfo& project_info) override;
  void generate_code(const std::string& prompt);
  void generate_code_improve_mode(const std::string& prompt, const std::vector<std::string>& improve_files = {});

  void set_app_address(std::string app_address) { app_address_ = std::move(app_address); }
  // The manager of the latest start; null before the first.
  const std::shared_ptr<app_runner::DefaultAppRunnerManager>& get_app_runner_manager() const {
    return app_runner_manager_;
  }

  const std::string& project_path() const { return project_path_; }
  const std::string& app_address() const { return app_address_; }
  const std::string& model() const { return model_; }
  const std::vector<std::string>& errors() const { return errors_; }
  int max_retries() const { return max_retries_; }
  int retries() const { return retries_; }
  const std::vector<std::string>& extra_args() const { return extra_args_; }

 private:
  void call_gpte(bool improve_mode);
  void run_gpte(bool improve_mode);
  std::vector<std::string> gpte_command(bool improve_mode) const;
  void answer_inputs_with_no(ExpectChild& child);
  void answer_inputs_improve_mode(ExpectChild& child);
  void rerun_until_start_script(const std::string& script_path);
  void start_application(std::string script_path);
  bool run_manager(const std::shared_ptr<script_runner::ScriptRunner>& script_runner);
  void retry_after_failed_start(const script_runner::ScriptRunner& script_runner);
  void stop_kept_application();
  console_ui::ConsoleHandler& console() const;

  std::string project_path_;
  std::vector<std::string> errors_;
  int max_retries_ = 5;
  int retries_ = 0;
  std::string app_address_;
  std::string model_;
  std::shared_ptr<const script_runner::ScriptRunnerFactory> script_runner_factory_;
  std::shared_ptr<app_runner::DefaultAppRunnerManager> app_runner_manager_;
  // The kept manager's application may still run (stopped before the next start).
  bool application_may_run_ = false;
  std::vector<std::string> extra_args_;
  utils::FileSelector file_selector_;
  GpteGeneratorSettings settings_;
};

}  // namespace rirorer::helper::code_generator
