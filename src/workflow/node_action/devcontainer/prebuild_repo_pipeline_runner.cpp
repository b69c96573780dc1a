/*
 * Runs the validation pipeline of each repository on up to four worker threads: a dependency
 * check, then build, project test, CI test and lint, executed through the shared step executor. A
 * prewarm failure or a failed dependency check ends a pipeline early, while a failed build does
 * not stop the steps after it. Passed commands go into a success cache that the workers share
 * under a mutex and that outlives the run, so a later run can answer them without executing.
 * Between runs the caller may set a re-run anchor, which counts earlier steps as passed and drops
 * cached passes from the anchor on.
 */
#include "workflow/node_action/devcontainer/prebuild_repo_pipeline_runner.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <string_view>
#include <thread>
#include <utility>

#include "services/claudecode/git_command_policy.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/node_action/devcontainer/ci_baseline_verifier.hpp"
#include "workflow/exit_request.hpp"

namespace rirorer::workflow::node_action {

namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.devcontainer.prebuild_repo_pipeline_runner">
    pipeline_runner_logger{};

namespace steps = data::validation_steps;
namespace outcomes = data::step_outcomes;
using data::FailureClass;

constexpr int max_pipeline_workers = 4;
constexpr std::size_t pipeline_summary_chars = 500;
constexpr const char* cached_pass_tail = "cached pass";

void log_step(const std::string& label) { pipeline_runner_logger().debug_ui(data::HARNESS_STEP_MARKER, label); }

// A missing command comes as no value, as "" or as NO_COMMAND; all three mean that the step is
// skipped, not failed.
bool is_absent(const std::optional<std::string>& command) {
  return !command || command->empty() || *command == NO_COMMAND;
}

// Why the command must not run: a malformed command first, then a git
// command that would change the checkout's git state.
std::optional<std::string> refusal_reason(const std::string& command) {
  if (auto issue = command_issue(command)) return issue;
  return services::claudecode::get_git_command_denial_reason(command);
}

// Nothing is executed here: the refusal takes the shape of a failed run with exit code 1, so
// callers record it like any other failure, and the class points at the command rather than the
// code.
data::RepoStepResult refused_step(const std::string& repo_name, const std::string& step_label,
                                  const std::string& command, std::string_view reason) {
  // The git policy's reasons are whole sentences; the text puts its own full
  // stop after the reason.
  if (reason.ends_with('.')) reason.remove_suffix(1);
  return {.repo_name = repo_name,
          .outcome = outcomes::FAIL,
          .command = command,
          .exit_code = 1,
          .output_tail = "[pre-build validation] refusing to run non-executable " + step_label + " command for " +
                         repo_name + ": " + std::string(reason) + ". Command: " + command,
          .failure_class = FailureClass::RECIPE_ERROR};
}

// "build" 0, "test" 1, "lint" 2; none or empty counts as "build", any other 0.
int invalidation_index(const std::optional<data::ValidationStep>& step) {
  static const std::map<std::string, int, std::less<>> step_order = {
      {steps::BUILD, 0}, {steps::TEST, 1}, {steps::LINT, 2}};
  if (!step || step->empty()) return 0;
  auto found = step_order.find(*step);
  return found == step_order.end() ? 0 : found->second;
}

// Keys hold build, test or lint; the CI command is filed under test and so falls together with it.
int cached_step_index(const std::string& step) { return invalidation_index(step); }

// Stands in for whatever the pipeline had gathered before the exception: steps that had already
// finished are not reported, and the crash counts as a build failure with the exception's message
// as its output.
data::RepoPipelineResult crashed_result(const std::string& repo_name, const std::string& message) {
  auto failure = std::make_shared<data::StepFailureContext>(data::StepFailureContext{
      .step = steps::BUILD,
      .repo_name = repo_name,
      .command = "(pipeline)",
      .exit_code = 1,
      .output_tail = message,
      .output_file = "",
      .failure_class = FailureClass::RECIPE_ERROR});
  data::RepoPipelineResult result{.repo_name = repo_name};
  result.build = outcomes::FAIL;
  result.failures = {failure};
  result.failure = failure;
  return result;
}

}  // namespace

RepoPipelineRunner::RepoPipelineRunner(std::shared_ptr<const PrebuildStepExecutor> executor, PipelineTimeouts timeouts,
                                       std::stop_token exit_token)
    : executor_(std::move(executor)), timeouts_(timeouts), exit_token_(std::move(exit_token)) {}

std::vector<data::RepoPipelineResult> RepoPipelineRunner::run(const ToolchainMap& toolchains,
                                                              const PrewarmFailures& prewarm_failures) {
  const std::size_t count = toolchains.size();
  // Six repositories get four workers, two get two; none still gives one worker, which finds no
  // index and ends.
  const int worker_count = std::max(1, std::min(static_cast<int>(count), max_pipeline_workers));
  // Each slot belongs to one repository, so the results come back in the
  // toolchains' order whatever the order of completion.
  std::vector<std::optional<data::RepoPipelineResult>> slots(count);
  std::vector<std::exception_ptr> passing_errors(count);
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> pool;
    for (int i = 0; i < worker_count; ++i)
      pool.emplace_back([&] {
        // The atomic counter hands each index to exactly one worker, so the workers write to the
        // slots and error entries without a lock.
        for (std::size_t index = next++; index < count; index = next++) {
          const std::string& repo_name = toolchains[index].repo_name;
          try {
            slots[index] = run_repo_pipeline(toolchains[index], prewarm_failures);
          } catch (const StashRestoreError&) {
            // Kept for the calling thread instead of becoming a failed result; an exception that
            // left the thread function would terminate the process.
            passing_errors[index] = std::current_exception();
          } catch (const std::exception& error) {
            pipeline_runner_logger().exception("PrebuildValidationHarness: repo pipeline {} crashed",
                                               core::py_repr(repo_name));
            slots[index] = crashed_result(repo_name, error.what());
          } catch (...) {
            passing_errors[index] = std::current_exception();
          }
        }
      });
  }  // joined
  // Safe to read only after the join above. The first error in toolchain order is raised and later
  // ones are dropped; this comes before the exit check, so a kept error wins over a requested
  // exit.
  for (const auto& error : passing_errors)
    if (error) std::rethrow_exception(error);
  leave_if_exit_requested(exit_token_);
  std::vector<data::RepoPipelineResult> results;
  results.reserve(count);
  // No slot is empty here: a worker that left one unfilled stored an error, and that was raised
  // above.
  for (auto& slot : slots) results.push_back(std::move(*slot));
  return results;
}

data::RepoPipelineResult RepoPipelineRunner::run_repo_pipeline(const RepoToolchain& toolchain,
                                                               const PrewarmFailures& prewarm_failures) const {
  const std::string& repo_name = toolchain.repo_name;
  data::RepoPipelineResult result{.repo_name = repo_name};
  log_step("PIPELINE START repo=" + repo_name);

  // The container is not usable for this repository, so the failure is booked on the build step
  // and no command is tried.
  if (auto prewarm_failure = prewarm_failures.find(repo_name); prewarm_failure != prewarm_failures.end()) {
    result.build = outcomes::FAIL;
    record_failure(result, steps::BUILD, prewarm_failure_result(repo_name, prewarm_failure->second));
    return result;
  }
  if (auto deps_failure = run_deps_check(toolchain)) {
    result.build = outcomes::FAIL;
    record_failure(result, steps::BUILD, *deps_failure);
    return result;
  }
  // Each step runs whatever the outcome of the one before, so a single run can gather build, test
  // and lint failures together. The order also matters for ties in record_failure, where the
  // earlier failure stays in front.
  run_anchored_step(repo_name, steps::BUILD, toolchain.build, timeouts_.build, result.build, result);
  run_project_test(toolchain, result);
  run_ci_test(toolchain, result);
  run_anchored_step(repo_name, steps::LINT, toolchain.lint, timeouts_.lint, result.lint, result);
  return result;
}

// `outcome` refers to the member of `result` that belongs to the step, so setting it updates the
// result directly.
void RepoPipelineRunner::run_anchored_step(const std::string& repo_name, const data::ValidationStep& step,
                                           const std::optional<std::string>& command, int timeout_seconds,
                                           data::StepOutcome& outcome, data::RepoPipelineResult& result) const {
  if (skip_due_to_rerun(repo_name, step)) {
    outcome = outcomes::PASS;
    result.cached_steps.push_back(step);
    log_step(core::py_upper(step) + " CACHE HIT repo=" + repo_name);
    return;
  }
  const data::RepoStepResult step_result = run_repo_step(repo_name, step, command, timeout_seconds);
  outcome = step_result.outcome;
  // The tail text is the only sign that run_repo_step answered from the cache, so both places must
  // use the same constant.
  if (step_result.output_tail == cached_pass_tail) result.cached_steps.push_back(step);
  if (step_result.outcome == outcomes::FAIL) record_failure(result, step, step_result);
}

void RepoPipelineRunner::run_project_test(const RepoToolchain& toolchain, data::RepoPipelineResult& result) const {
  const std::string& repo_name = toolchain.repo_name;
  if (skip_due_to_rerun(repo_name, steps::TEST)) {
    result.test = outcomes::PASS;
    result.cached_steps.push_back(steps::TEST);
    log_step("TEST CACHE HIT repo=" + repo_name);
    return;
  }
  // The outcome and the counts keep their initial values, and no command is noted, which tells a
  // missing test command from one that ran.
  if (is_absent(toolchain.test)) {
    log_step("TEST SKIP repo=" + repo_name);
    return;
  }
  const data::RepoStepResult test_result =
      run_repo_step(repo_name, steps::TEST, toolchain.test, timeouts_.project_test);
  result.test = test_result.outcome;
  result.tests_command = toolchain.test;
  // After a cache hit the summary is just "cached pass"; after a refusal it is the start of the
  // refusal text.
  result.tests_summary = core::cut_code_points(test_result.output_tail, pipeline_summary_chars);
  if (test_result.output_tail == cached_pass_tail) result.cached_steps.push_back(steps::TEST);
  if (test_result.outcome == outcomes::FAIL) {
    // Counts the failed command as one; the output is not searched for the number of failing
    // tests.
    result.tests_failed = 1;
    record_failure(result, steps::TEST, test_result);
  }
}

void RepoPipelineRunner::run_ci_test(const RepoToolchain& toolchain, data::RepoPipelineResult& result) const {
  const std::string& repo_name = toolchain.repo_name;
  if (is_absent(toolchain.ci_test)) {
    log_step("CI TEST SKIP repo=" + repo_name);
    return;
  }
  const std::string& ci_command = *toolchain.ci_test;
  // Runs under the test step and so shares its cache keys: a CI command equal to the project test
  // that has just passed is a cache hit, not a second run. The re-run anchor is not consulted
  // here, so only the cache can spare this command.
  const data::RepoStepResult ci_result = run_repo_step(repo_name, steps::TEST, ci_command, timeouts_.ci_test);
  result.ci_command = ci_command;
  result.ci_summary = core::cut_code_points(ci_result.output_tail, pipeline_summary_chars);
  // The classification may set the change aside and run the CI command again.
  leave_if_exit_requested(exit_token_);
  // Every result is classified, passed and cached ones too. A failed command that is classified as
  // anything but FAIL leaves the test outcome alone and records no failure.
  result.ci_outcome = executor_->classify_ci_result(repo_name, ci_command, ci_result);
  if (ci_result.output_tail == cached_pass_tail) result.cached_steps.push_back("ci_test");
  if (result.ci_outcome == data::ci_outcomes::FAIL) {
    // Overrides a passed project test. If that test failed as well, the repository ends up with
    // two failures of the test step.
    result.test = outcomes::FAIL;
    record_failure(result, steps::TEST, ci_result);
  }
}

// Gives a result only for a refused or failed check; absent means that the pipeline goes on. The
// check bypasses the success cache and the re-run anchor, so it is executed again on each run.
std::optional<data::RepoStepResult> RepoPipelineRunner::run_deps_check(const RepoToolchain& toolchain) const {
  const std::string& repo_name = toolchain.repo_name;
  if (is_absent(toolchain.deps_check)) return std::nullopt;
  const std::string& command = *toolchain.deps_check;
  log_step("DEPS CHECK repo=" + repo_name);
  if (auto reason = refusal_reason(command)) {
    log_step("DEPS CHECK BAD COMMAND repo=" + repo_name + ": " + *reason);
    return refused_step(repo_name, "deps-check", command, *reason);
  }
  leave_if_exit_requested(exit_token_);
  data::RepoStepResult step_result = executor_->execute(repo_name, command, timeouts_.build, steps::BUILD);
  if (step_result.outcome != outcomes::FAIL) return std::nullopt;
  pipeline_runner_logger().warn_ui(data::HARNESS_STEP_MARKER,
                                   "DEPS CHECK FAILED repo=" + repo_name +
                                       " \u2014 the committed dependency manifest and lock file are out of sync; a "
                                       "clean CI install would not match the container");
  return step_result;
}

data::RepoStepResult RepoPipelineRunner::run_repo_step(const std::string& repo_name, const data::ValidationStep& step,
                                                       const std::optional<std::string>& command,
                                                       int timeout_seconds) const {
  const std::string label = core::py_upper(step);
  if (is_absent(command)) {
    log_step(label + " SKIP repo=" + repo_name);
    return {.repo_name = repo_name, .outcome = outcomes::SKIPPED, .command = command};
  }
  if (auto reason = refusal_reason(*command)) {
    log_step(label + " BAD COMMAND repo=" + repo_name + ": " + *reason);
    return refused_step(repo_name, step, *command, *reason);
  }
  // The key uses the trimmed command, so " make test " and "make test" share one entry, while the
  // executor gets the text as it was given.
  CacheKey cache_key{repo_name, step, core::py_strip(*command)};
  {
    // The lock covers the lookup only; held during execution, it would make the repositories wait
    // for each other's commands.
    std::lock_guard lock(cache_mutex_);
    if (success_cache_.contains(cache_key)) {
      log_step(label + " CACHE HIT repo=" + repo_name);
      return {.repo_name = repo_name,
              .outcome = outcomes::PASS,
              .command = command,
              .exit_code = 0,
              .output_tail = cached_pass_tail};
    }
  }
  leave_if_exit_requested(exit_token_);
  data::RepoStepResult step_result = executor_->execute(repo_name, *command, timeout_seconds, step);
  // Failed commands are never stored, so the next run executes them again.
  if (step_result.outcome == outcomes::PASS) {
    std::lock_guard lock(cache_mutex_);
    success_cache_.insert(std::move(cache_key));
  }
  return step_result;
}

void RepoPipelineRunner::record_failure(data::RepoPipelineResult& result, const data::ValidationStep& step,
                                        const data::RepoStepResult& step_result) const {
  auto failure = std::make_shared<data::StepFailureContext>(PrebuildStepExecutor::failure_context(step, step_result));
  result.failures.push_back(failure);
  // The lowest priority value is surfaced, and the strict comparison keeps the earlier failure on
  // a tie: with values 2, 1, 1 it is the second. The pointer is shared with the list, not a copy.
  if (!result.failure || data::failure_priority(*failure) < data::failure_priority(*result.failure))
    result.failure = failure;
}

bool RepoPipelineRunner::skip_due_to_rerun(const std::string& repo_name, const data::ValidationStep& step) const {
  if (!rerun_from_) return false;
  // An anchor without a repository applies to all of them; with one, the others skip nothing here
  // and rely on the cache.
  if (rerun_repo_ && *rerun_repo_ != repo_name) return false;
  return data::step_index(step) < data::step_index(*rerun_from_);
}

// Takes no lock, so it must not be called while run() has workers going.
void RepoPipelineRunner::invalidate_cache(const std::optional<std::string>& repo_name,
                                          const std::optional<data::ValidationStep>& step) {
  if (!repo_name) return;
  const int min_index = invalidation_index(step);
  // For "test" the lowest index is 1: the repository's test (1) and lint (2) passes go, its build
  // (0) pass stays. No step gives 0 and clears all of them.
  std::erase_if(success_cache_, [&](const CacheKey& key) {
    return std::get<0>(key) == *repo_name && cached_step_index(std::get<1>(key)) >= min_index;
  });
}

// Call it between runs, as the workers read both members without a lock. Without a repository name
// the anchor is set but no cached pass is dropped.
void RepoPipelineRunner::set_rerun_from(const std::optional<data::ValidationStep>& step,
                                        const std::optional<std::string>& repo_name) {
  rerun_from_ = step;
  rerun_repo_ = repo_name;
  invalidate_cache(repo_name, step);
}

// Lifts the anchor only; passes dropped from the cache when it was set do not come back.
void RepoPipelineRunner::clear_rerun() {
  rerun_from_.reset();
  rerun_repo_.reset();
}

}  // namespace rirorer::workflow::node_action
