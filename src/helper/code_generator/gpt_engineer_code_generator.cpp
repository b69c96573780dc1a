#include "helper/code_generator/gpt_engineer_code_generator.hpp"

#include <iostream>
#include <optional>
#include <utility>

#include "data/project_info.hpp"
#include "helper/code_generator/expect_child.hpp"
#include "helper/console_ui/console_handler.hpp"
#include "helper/script_runner/script_runner.hpp"
#include "helper/script_runner/script_runner_factory.hpp"
#include "support/logging/logging.hpp"
#include "utils/paths.hpp"
#include "utils/prompt_limiter.hpp"
#include "utils/scripts.hpp"

namespace rirorer::helper::code_generator {
namespace {

constexpr std::string_view kRunScriptNotFound = "Script run.sh not found";
constexpr std::string_view kFailedStart = "Failed to start application: ";

// One question of gpte and its answer; `waits_without_limit` entries wait
// until the question comes or gpte's output ends (or the run bound passes).
struct AnswerEntry {
  std::string_view pattern;
  bool waits_without_limit;
  std::string_view answer;
};

constexpr AnswerEntry kNormalModeAnswers[] = {
    {"Do you want to execute this code.*", true, "n"},
    {"Is it ok if we store your prompts to help improve GPT Engineer.*", false, "n"},
    {"Did the generated code run at all.*", false, "n"},
    {"If you have time, please explain what was not working.*", false, "n"},
};
constexpr AnswerEntry kImproveModeAnswers[] = {{"y/n.*", true, "y"}};

// Each entry once, in order: its answer when its question comes in time,
// nothing when its wait passes or the output has ended.
template <std::size_t N>
void answer_inputs(ExpectChild& child, const AnswerEntry (&entries)[N], std::chrono::milliseconds question_wait) {
  for (const AnswerEntry& entry : entries) {
    std::vector<ExpectEntry> expected{regex::Regex(entry.pattern, {.dotall = true}), TimeoutMarker{},
                                      EndOfOutputMarker{}};
    std::optional<std::chrono::nanoseconds> timeout;
    if (!entry.waits_without_limit) timeout = question_wait;
    if (child.expect(expected, timeout) == 0) child.sendline(entry.answer);
  }
}

std::string error_prompt(const std::string& reduced_last_error) {
  return "\nLast run code script failed. Make sure you provide an alternative for the error: " + reduced_last_error +
         "Usually this means that the entry code script has an error, or a wrong dependency in the project, or even "
         "a compile error.";
}

}  // namespace

GptEngineerRiroRererator::GptEngineerRiroRererator(
    std::string project_path, std::string app_address, std::string model,
    std::shared_ptr<const script_runner::ScriptRunnerFactory> script_runner_factory, GpteGeneratorSettings settings)
    : project_path_(std::move(project_path)),
      app_address_(std::move(app_address)),
      model_(std::move(model)),
      script_runner_factory_(std::move(script_runner_factory)),
      file_selector_(project_path_),
      settings_(std::move(settings)) {
  if (settings_.windows) {
    utils::create_file(project_path_, "entrypoint_prompt_file", std::string(WINDOWS_ENTRYPOINT_PROMPT_FILE_CONTENT));
    extra_args_ = {"--entrypoint_prompt", "entrypoint_prompt_file"};
  }
}

console_ui::ConsoleHandler& GptEngineerRiroRererator::console() const {
  return settings_.console ? *settings_.console : console_ui::console_handler();
}

void GptEngineerRiroRererator::generate_code(const data::ProjectInfo& /*project_info*/) {
  throw core::InvalidValueError("The gpte generator writes code from a prompt text, not from a project record");
}

void GptEngineerRiroRererator::generate_code(const std::string& prompt) {
  console().print("Generating code...");
  utils::create_file(project_path_, "prompt", prompt);
  call_gpte(false);
}

void GptEngineerRiroRererator::generate_code_improve_mode(const std::string& prompt,
                                                          const std::vector<std::string>& improve_files) {
  console().print("Generating code (improve mode)...");
  utils::create_file(project_path_, "prompt", prompt);
  file_selector_.update_choosed_files(improve_files);
  file_selector_.avoid_open_with_default_editor();
  call_gpte(true);
}

void GptEngineerRiroRererator::call_gpte(bool improve_mode) {
  run_gpte(improve_mode);
  const std::string script_path = project_path_ + "/run.sh";
  if (!utils::path_exists(script_path)) {
    if (improve_mode) throw core::Error(std::string(kRunScriptNotFound));
    rerun_until_start_script(script_path);
  }
  start_application(script_path);
}

std::vector<std::string> GptEngineerRiroRererator::gpte_command(bool improve_mode) const {
  std::vector<std::string> argv{settings_.program, project_path_, "--model", model_, "--use-custom-preprompts"};
  argv.insert(argv.end(), extra_args_.begin(), extra_args_.end());
  if (improve_mode) argv.emplace_back("--improve");
  return argv;
}

void GptEngineerRiroRererator::run_gpte(bool improve_mode) {
  ExpectChild child(gpte_command(improve_mode), settings_.out ? *settings_.out : std::cout, settings_.run_bound);
  if (improve_mode)
    answer_inputs_improve_mode(child);
  else
    answer_inputs_with_no(child);
  const std::size_t ended = child.expect({EndOfOutputMarker{}}, settings_.end_wait);
  logging::root_logger().debug("child.wait(): {}", ended);
  child.close();
}

void GptEngineerRiroRererator::answer_inputs_with_no(ExpectChild& child) {
  answer_inputs(child, kNormalModeAnswers, settings_.question_wait);
}

void GptEngineerRiroRererator::answer_inputs_improve_mode(ExpectChild& child) {
  child.write_log("Answering inputs in improve mode\n");
  answer_inputs(child, kImproveModeAnswers, settings_.question_wait);
}

// The run of this call ends with its reruns: only the last one's script starts.
void GptEngineerRiroRererator::rerun_until_start_script(const std::string& script_path) {
  for (int rerun = 0; !utils::path_exists(script_path); ++rerun) {
    if (rerun == settings_.max_reruns) throw core::Error(std::string(kRunScriptNotFound));
    console().print("Run file not found. Calling gpte again...");
    run_gpte(false);
  }
}

void GptEngineerRiroRererator::start_application(std::string script_path) {
  if (settings_.windows) script_path = utils::convert_sh_script_to_bat(script_path).string();
  const std::string work_dir = utils::extract_directory(script_path).string();
  if (!script_runner_factory_)
    throw core::InvalidValueError("The gpte generator has no script runner factory to start the application with");
  const auto script_runner = script_runner_factory_->create_script_runner(script_path, work_dir);
  // Still answering at the same address, it would pass the new start's probe.
  stop_kept_application();
  if (run_manager(script_runner)) {
    console().print("Code generation completed");
    return;
  }
  retry_after_failed_start(*script_runner);
}

bool GptEngineerRiroRererator::run_manager(const std::shared_ptr<script_runner::ScriptRunner>& script_runner) {
  auto runner = std::make_shared<app_runner::WebAppRunner>(script_runner, app_address_, settings_.runner);
  app_runner_manager_ =
      std::make_shared<app_runner::DefaultAppRunnerManager>(std::move(runner), std::nullopt, settings_.manager);
  application_may_run_ = true;
  try {
    app_runner_manager_->run(true);
  } catch (const core::RuntimeError& error) {
    if (!std::string_view(error.what()).starts_with(kFailedStart)) throw;
    return false;
  }
  return !app_runner_manager_->has_errors();
}

void GptEngineerRiroRererator::retry_after_failed_start(const script_runner::ScriptRunner& script_runner) {
  auto& log = logging::root_logger();
  console().print("Script has errors");
  const std::string last_error =
      utils::get_log_file_end(script_runner.get_log_file_path().value_or(""), utils::LOG_END_BYTES);
  stop_kept_application();
  errors_.push_back(last_error);
  log.warning("Error: {}", last_error);
  const std::string reduced_last_error = utils::limit_prompt_size(last_error);
  log.debug("Reduced error: {}", reduced_last_error);
  ++retries_;
  if (retries_ >= max_retries_) throw MaxRetriesExceeded("Max retries exceeded");
  const std::string prompt_with_error = error_prompt(reduced_last_error);
  console().print("Retrying code generation with errors fix...");
  generate_code_improve_mode(prompt_with_error);
}

void GptEngineerRiroRererator::stop_kept_application() {
  if (!application_may_run_ || !app_runner_manager_) return;
  application_may_run_ = false;
  try {
    app_runner_manager_->stop();
  } catch (const std::exception& error) {
    logging::root_logger().warning("Could not stop the application at {}: {}", app_runner_manager_->name(),
                                   error.what());
  }
}

}  // namespace rirorer::helper::code_generator
