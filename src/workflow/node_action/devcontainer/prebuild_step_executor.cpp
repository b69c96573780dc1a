/*
 * Turns one command run into a step result, and a CI step result into a CI outcome. In execute,
 * the run's log and tail are gathered first, then merged into one evidence text, and the class
 * derived from that text and the exit code sets both the outcome and the marker line.
 * classify_ci_result and failure_context work later from the finished step result alone, so they
 * see its tail and not the whole log. The methods that run and judge steps are const and keep no
 * state of their own between calls.
 */
#include "workflow/node_action/devcontainer/prebuild_step_executor.hpp"

#include <utility>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/node_action/devcontainer/ci_baseline_verifier.hpp"
#include "workflow/node_action/devcontainer/ci_test_failure_markers.hpp"
#include "workflow/node_action/devcontainer/detail/run_log_file.hpp"

namespace rirorer::workflow::node_action {

namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.devcontainer.prebuild_step_executor">
    prebuild_step_executor_logger{};

using data::FailureClass;
using services::devcontainer::ExecResult;

// Stands in for the tail when the run result carries none.
constexpr std::size_t log_fallback_tail_chars = 2000;
// Of the command, shown in the start line.
constexpr std::size_t start_line_command_chars = 80;

// An absent reason becomes "", which is in neither reason set, so the lookups need no separate
// null case.
std::string failure_reason_of(const ExecResult& run_result) { return run_result.failure_reason.value_or(""); }

// Both parts are searched because either may hold a marker the other lacks. When the run named no
// output file, log_text is already the tail and the evidence contains it twice.
std::string evidence_of(const std::string& log_text, const std::string& output_tail) {
  if (log_text.empty()) return output_tail;
  if (output_tail.empty()) return log_text;
  return log_text + "\n" + output_tail;
}

// The order of the tests decides mixed cases: exit 127 with "repo is unavailable" in the log is
// ENV_BLOCKED, and exit 124 with a start-up blocker in the log is TIMEOUT. Moving a test changes
// the class such runs get. No value means the step passed.
std::optional<FailureClass> classify_step(const ExecResult& run_result, int exit_code, const std::string& evidence,
                                          const data::ValidationStep& step) {
  if (ENV_BLOCKED_REASONS.contains(failure_reason_of(run_result)) || log_indicates_devcontainer_unavailable(evidence))
    return FailureClass::ENV_BLOCKED;
  // 124 is the status the timeout utility returns when it stops a command; 127, tested next, is
  // the shell's status for a command not found.
  if (exit_code == 124 || run_result_indicates_timeout(run_result)) return FailureClass::TIMEOUT;
  if (exit_code == 127 || log_indicates_infra_startup_blocker(evidence)) return FailureClass::RECIPE_ERROR;
  // Limited to the test step, and placed before the exit code test so that a run that collected
  // nothing fails even with exit 0.
  if (step == data::validation_steps::TEST && log_indicates_zero_tests_collected(evidence))
    return FailureClass::RECIPE_ERROR;
  if (exit_code != 0) return FailureClass::CODE_ERROR;
  return std::nullopt;
}

std::string step_marker(const std::string& repo_name, const data::ValidationStep& step, int exit_code,
                        const std::optional<FailureClass>& failure_class) {
  if (!failure_class)
    return core::py_upper(step) + " PASS repo=" + repo_name + " exit=" + std::to_string(exit_code);
  // Names the container instead of a class, so this line does not read as a failure of the step's
  // command.
  if (*failure_class == FailureClass::ENV_BLOCKED)
    return "CONTAINER START FAILED repo=" + repo_name + " step=" + step + " exit=" + std::to_string(exit_code);
  return core::py_upper(step) + " FAIL repo=" + repo_name + " class=" + std::string(core::to_text(*failure_class)) +
         " exit=" + std::to_string(exit_code);
}

}  // namespace

RunLog read_log(const ExecResult& run_result) {
  const std::string& output_tail = run_result.output_tail;
  if (run_result.output_file.empty()) return {output_tail, false};
  try {
    // A file that exists but is empty gives "" and is not flagged missing; the evidence then comes
    // from the tail alone. Errors other than OSError pass to the caller.
    if (auto text = detail::read_run_log_file(run_result.output_file)) return {std::move(*text), false};
  } catch (const core::OSError&) {
    // Unreadable counts as missing.
  }
  return {output_tail, true};
}

std::string annotate_missing_output_file(const std::string& output_tail, const std::string& output_file,
                                         bool output_file_missing) {
  // The flag alone is not enough: without a file name there is nothing to report, and the tail
  // stays as it is.
  if (!output_file_missing || output_file.empty()) return output_tail;
  const std::string note = "[pre-build validation] output_file was reported but does not exist: " + output_file;
  return output_tail.empty() ? note : output_tail + "\n" + note;
}

bool log_indicates_devcontainer_unavailable(std::string_view log_text) {
  // The text is lowered once, so any phrase added below must be written in lower case to match.
  const std::string lowered = core::py_lower(log_text);
  return lowered.find("devcontainer build failed") != std::string::npos ||
         lowered.find("repo is unavailable") != std::string::npos;
}

bool run_result_indicates_timeout(const ExecResult& run_result) {
  return TIMEOUT_REASONS.contains(failure_reason_of(run_result));
}

PrebuildStepExecutor::PrebuildStepExecutor(std::shared_ptr<services::devcontainer::DevContainerManager> manager)
    : manager_(std::move(manager)) {}

void PrebuildStepExecutor::set_baseline_verifier(std::shared_ptr<const CiBaselineVerifier> verifier) {
  // A null pointer is accepted and means no verifier, since classify_ci_result tests for it.
  baseline_verifier_ = std::move(verifier);
}

ExecResult PrebuildStepExecutor::run_command(const std::string& repo_name, const std::string& command,
                                             int timeout_seconds) const {
  return manager_->run_in_repo(repo_name, command, timeout_seconds);
}

data::RepoStepResult PrebuildStepExecutor::execute(const std::string& repo_name, const std::string& command,
                                                   int timeout_seconds, const data::ValidationStep& step) const {
  auto& log = prebuild_step_executor_logger();
  log.debug_ui("PrebuildValidationHarness: {} repo={} cmd={}", step, core::py_repr(repo_name),
               core::py_repr(core::cut_code_points(command, start_line_command_chars)));
  const ExecResult run_result = run_command(repo_name, command, timeout_seconds);
  const int exit_code = run_result.exit_code;
  RunLog run_log = read_log(run_result);
  // Only the fallback taken from the log is cut; the run's own tail is kept at full length.
  // Cutting by code points keeps a multi-byte character from being split.
  const std::string tail = !run_result.output_tail.empty()
                               ? run_result.output_tail
                               : core::last_code_points(run_log.text, log_fallback_tail_chars);
  // The note is added before classification and so becomes part of the evidence. Its wording must
  // therefore not contain a phrase that classify_step searches for.
  std::string output_tail = annotate_missing_output_file(tail, run_result.output_file, run_log.output_file_missing);
  const std::optional<FailureClass> failure_class =
      classify_step(run_result, exit_code, evidence_of(run_log.text, output_tail), step);
  log.debug_ui(data::HARNESS_STEP_MARKER, step_marker(repo_name, step, exit_code, failure_class));
  // Outcome and class always agree: FAIL exactly when a class is set. The exit code is stored as
  // it came, so a failed step can carry exit 0, for example a test step that collected no tests.
  return {.repo_name = repo_name,
          .outcome = failure_class ? data::step_outcomes::FAIL : data::step_outcomes::PASS,
          .command = command,
          .exit_code = exit_code,
          .output_tail = std::move(output_tail),
          .output_file = run_result.output_file,
          .failure_class = failure_class,
          .output_file_missing = run_log.output_file_missing};
}

std::string PrebuildStepExecutor::classify_ci_result(const std::string& repo_name, const std::string& ci_command,
                                                     const data::RepoStepResult& step_result) const {
  if (step_result.outcome == data::step_outcomes::PASS) return data::ci_outcomes::PASS;
  const std::string& log_text = step_result.output_tail;
  // A result without a class compares unequal here and is handled as an ordinary failure below.
  if (step_result.failure_class == FailureClass::RECIPE_ERROR) {
    // Without a verifier only the tail is searched. A step that failed with exit 127 and shows no
    // blocker text in its tail ends as not_run.
    const bool env_blocked = baseline_verifier_ ? baseline_verifier_->verify(repo_name, ci_command, log_text).env_blocked
                                                : log_indicates_infra_startup_blocker(log_text);
    return env_blocked ? data::ci_outcomes::ENV_BLOCKED : data::ci_outcomes::NOT_RUN;
  }
  if (!baseline_verifier_) return data::ci_outcomes::FAIL;
  // The verifier can only soften the result to env_blocked; it cannot turn a failure into a pass.
  return baseline_verifier_->verify(repo_name, ci_command, log_text).env_blocked ? data::ci_outcomes::ENV_BLOCKED
                                                                                  : data::ci_outcomes::FAIL;
}

// The defaults fill absent values only, so a recorded exit 0 of a step failed by its evidence
// stays 0.
data::StepFailureContext PrebuildStepExecutor::failure_context(const data::ValidationStep& step,
                                                               const data::RepoStepResult& step_result) {
  return {.step = step,
          .repo_name = step_result.repo_name,
          .command = step_result.command.value_or(""),
          .exit_code = step_result.exit_code.value_or(1),
          .output_tail = step_result.output_tail,
          .output_file = step_result.output_file,
          .failure_class = step_result.failure_class.value_or(FailureClass::CODE_ERROR),
          .output_file_missing = step_result.output_file_missing};
}

}  // namespace rirorer::workflow::node_action
