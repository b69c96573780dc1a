/*
 * Drives pre-build validation as a bounded repair loop around the harness. Once the container
 * build has ended, each harness run either ends the loop or leads to one agent turn, for discovery
 * or for a fix, followed by another run from a chosen anchor. After the loop the recorded outcome
 * is inspected, and remaining errors get agent turns from the same retry budget. The steps share
 * one Invocation, which carries the counter, the latest agent result and the marks that decide the
 * closing lines. Failures that remain are logged and do not fail the phase; an exit request is
 * checked after each long wait.
 */
#include "workflow/node_action/devcontainer/prebuild_validation_node.hpp"

#include <string>
#include <utility>

#include "services/devcontainer/devcontainer_manager.hpp"
#include "support/core/pytext.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/exit_request.hpp"
#include "workflow/node_action/devcontainer/detail/prebuild_validation_node_detail.hpp"
#include "workflow/node_action/devcontainer/prebuild_validation_outcome.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

namespace rirorer::workflow::node_action {
namespace {

using detail::_step_marker;
using detail::prebuild_validation_node_logger;

// The label is passed as an argument and not as the format text, because labels can contain
// repository names or error texts whose braces would otherwise be read as placeholders.
void log_marker(std::string_view label) { prebuild_validation_node_logger().debug_ui("{}", _step_marker(label)); }
void warn_marker(std::string_view label) { prebuild_validation_node_logger().warn_ui("{}", _step_marker(label)); }

std::vector<prompts::ContainerWorkspace> container_workspaces(
    const services::devcontainer::DevContainerManager& manager) {
  std::vector<prompts::ContainerWorkspace> containers;
  for (const auto& state : manager.repo_states()) containers.push_back({state->repo_name, state->workspace_folder});
  return containers;
}

// An empty text counts as no error, so both an absent and an empty value end the outcome turns and
// silence the closing warning.
bool has_error(const std::optional<std::string>& error) { return error && !error->empty(); }

}  // namespace

// The working values of one invocation; nothing of them outlives it.
struct PrebuildValidationNode::Invocation {
  std::unique_ptr<ValidationHarness> harness;
  // Agent turns spent so far, counted together for discovery, step fixes and outcome fixes.
  int retry_count = 0;
  std::optional<RirorerAgentResult> agent_result;  // the latest counted turn's
  // From the latest run that produced any; a run stopped by a missing toolchain leaves the earlier
  // ones in place.
  std::vector<data::RepoRunSummary> last_summaries;
  bool parked = false;
  bool nothing_validated = false;  // the latest run's mark, on an all-green, parked or discovery-exhausted exit
  std::optional<std::string> error;
};

PrebuildValidationNode::PrebuildValidationNode(
    RirorerAgentPtr rirorer_agent, std::shared_ptr<services::devcontainer::DevContainerManager> manager,
    std::string workdir, HarnessFactory harness_factory, ProcessRegistry& exit_registry,
    std::shared_ptr<const customer_project_manager::CustomerProjectsManager> customer_projects_manager)
    : rirorer_agent_(std::move(rirorer_agent)),
      manager_(std::move(manager)),
      workdir_(std::move(workdir)),
      harness_factory_(std::move(harness_factory)),
      exit_registry_(exit_registry),
      customer_projects_manager_(std::move(customer_projects_manager)) {}

FixTaskState PrebuildValidationNode::invoke(const FixTaskState&, const graph::RunConfig&) {
  log_marker("START");
  log_marker("WAIT FOR DEVCONTAINER BUILD");
  manager_->wait_for_build();
  // Checked as soon as the wait returns, so that a worker asked to exit during the build does not
  // start a harness run.
  leave_if_exit_requested();

  Invocation invocation;
  // The lookup below captures this raw pointer, which may be null. The node's own member keeps the
  // object alive, and the harness holding the lookup ends with this call.
  const customer_project_manager::CustomerProjectsManager* projects = customer_projects_manager_.get();
  invocation.harness = harness_factory_({
      .manager = manager_,
      .workdir = workdir_,
      .get_repo_manager = [projects](const std::string& repo_name) { return detail::_get_repo_manager(projects, repo_name); },
      .selected_repo_names = detail::_selected_repo_names(projects),
      .classify_failure =
          [this](const data::StepFailureContext& failure) {
            // Classification also runs the agent, but it neither raises retry_count nor replaces
            // agent_result, so it costs no part of the budget and does not reach the returned
            // state.
            return detail::_classify_failure(
                [this](const data::Prompt& prompt, state::RirorerAgentModifyFileStrategy strategy) {
                  return execute_agent(prompt, strategy);
                },
                workdir_, failure);
          },
  });
  run_loop(invocation);

  log_marker("OUTCOME GATE");
  if (invocation.parked) {
    warn_marker(
        "PARKED \u2014 one or more repos were not validated because their only failures are environment problems or "
        "pre-existing issues the change did not introduce (see SUMMARY lines). Non-blocking (non-fatal).");
  }
  // Without any agent turn, as when the first run is green, a synthetic success takes the place of
  // the agent's result so that the inspection still takes place.
  invocation.error = inspect_pre_build_validation_outcome(
      workdir_, invocation.agent_result ? *invocation.agent_result : detail::_synthetic_success_result());
  outcome_fixes(invocation);
  close(invocation);

  FixTaskState update;
  // Read after outcome_fixes, which may have replaced the result. Only the latest counted turn's
  // changes are returned, and without such a turn the update stays empty.
  if (invocation.agent_result) update.ai_result_changes = invocation.agent_result->to_state_update().ai_result_changes;
  return update;
}

RirorerAgentResult PrebuildValidationNode::execute_agent(const data::Prompt& prompt,
                                                         state::RirorerAgentModifyFileStrategy strategy) {
  RirorerAgentResult result = rirorer_agent_->execute(
      prompt, {.modify_files_strategy = strategy, .pr_committed_files = std::nullopt, .pelverin_changes_allowed = false});
  // An exit request leaves here, before the caller can store the result or count the turn.
  leave_if_exit_requested();
  return result;
}

void PrebuildValidationNode::leave_if_exit_requested() const { workflow::leave_if_exit_requested(exit_registry_); }

void PrebuildValidationNode::run_loop(Invocation& invocation) {
  // The bound is inclusive because the first run costs no retry: a limit of 3 would allow 4 runs,
  // labelled 1/4 to 4/4. In practice turn_after_run ends the loop, since it refuses another turn
  // once the count has reached the limit.
  while (invocation.retry_count <= MAX_VALIDATION_RETRIES) {
    log_marker("HARNESS RUN (attempt " + std::to_string(invocation.retry_count + 1) + "/" +
               std::to_string(MAX_VALIDATION_RETRIES + 1) + ")");
    if (!turn_after_run(invocation)) return;
  }
}

// One run and the turn it calls for; false when the loop ends here.
bool PrebuildValidationNode::turn_after_run(Invocation& invocation) {
  const data::HarnessRunResult result = invocation.harness->run();
  leave_if_exit_requested();
  if (!result.repo_summaries.empty()) invocation.last_summaries = result.repo_summaries;
  // The run's mark decides the closing line only where the loop ends with
  // nothing left to try on that run: all green, parked, or discovery with
  // the budget spent (no toolchain, so no command ever ran). A budget spent
  // on fixes closes as passed: its final summary names the failure.
  invocation.nothing_validated = false;
  if (result.all_green) {
    invocation.nothing_validated = result.nothing_validated;
    log_marker(result.nothing_validated ? "HARNESS SKIPPED (nothing validated)" : "HARNESS PASSED");
    return false;
  }
  if (result.needs_discovery) {
    // Discovery is pointless without a run left to use what it finds, so the budget is tested
    // before the agent is called.
    if (invocation.retry_count >= MAX_VALIDATION_RETRIES) {
      log_marker("DISCOVERY SKIPPED retries exhausted");
      invocation.nothing_validated = result.nothing_validated;
      return false;
    }
    log_marker("DISCOVERY");
    invocation.agent_result =
        execute_agent(prompts::build_pre_build_validation_discovery_prompt(workdir_, container_workspaces(*manager_)));
    // No repository is named, unlike after a fix: discovery may have changed the toolchain of
    // several, so the next run starts again at the build step.
    invocation.harness->set_rerun_from(data::validation_steps::BUILD, std::nullopt);
    ++invocation.retry_count;
    return true;
  }
  // A run that is not green but names no step or no failure gives the agent nothing to work on, so
  // the loop ends without a turn.
  if (!result.failed_step || result.failed_step->empty() || !result.failure) return false;
  // Copied out of the shared record, so the turn keeps working with the values as they stand now.
  const data::StepFailureContext failure = *result.failure;
  const std::string step_label = core::py_upper(*result.failed_step);
  // Tested before the budget, so a parkable failure is parked even with no retries left. By
  // failure_priority blocking failures come first: a code error in lint is (0, 2, 0) and sorts
  // before a blocked environment in build, (1, 0, 3). A parkable failure surfacing thus means that
  // no blocking one was found.
  if (data::PARKABLE_FAILURE_CLASSES.contains(failure.failure_class)) {
    warn_marker("PARKED repo=" + failure.repo_name + " step=" + failure.step +
                " class=" + std::string(core::to_text(failure.failure_class)) +
                " \u2014 not the change's fault (environment or pre-existing); non-blocking");
    invocation.parked = true;
    invocation.nothing_validated = result.nothing_validated;
    return false;
  }
  if (invocation.retry_count >= MAX_VALIDATION_RETRIES) {
    log_marker(step_label + " FIX SKIPPED retries exhausted");
    return false;
  }
  return fix_turn(invocation, failure, *result.failed_step);
}

bool PrebuildValidationNode::fix_turn(Invocation& invocation, const data::StepFailureContext& failure,
                                      const data::ValidationStep& step) {
  const std::string step_label = core::py_upper(step);
  data::Prompt prompt;
  // In these two classes the command is the suspect and not the source, so the agent is asked to
  // repair the command. Parkable classes have already ended the loop, which leaves code errors for
  // the other branch.
  if (failure.failure_class == data::FailureClass::RECIPE_ERROR ||
      failure.failure_class == data::FailureClass::TIMEOUT) {
    prompt = prompts::build_pre_build_validation_command_fix_prompt(workdir_, failure);
    log_marker(step_label + " COMMAND FIX");
  } else {
    prompt = detail::_fix_prompt_for_step(workdir_, step, failure);
    log_marker(step_label + " FIX");
  }
  invocation.agent_result = execute_agent(prompt);
  // The anchor can lie before the step that failed, because a fix that edits source may invalidate
  // a test result obtained earlier. Rerunning only the failed step would then leave the changed
  // source untested.
  const data::ValidationStep rerun_from = detail::_rerun_anchor_for_fix(failure.failure_class, step);
  if (rerun_from != step) {
    log_marker("RERUN WIDENED " + step + "->" + rerun_from + " repo=" + failure.repo_name +
               " (code fix edited source; re-validate test against changed source)");
  }
  invocation.harness->set_rerun_from(rerun_from, failure.repo_name);
  ++invocation.retry_count;
  return true;
}

void PrebuildValidationNode::outcome_fixes(Invocation& invocation) {
  // The comparison is strict here because each pass spends a turn and no harness run follows. With
  // a limit of 3 and 2 turns already spent, one outcome turn remains; if the loop spent all 3,
  // there is none.
  while (has_error(invocation.error) && invocation.retry_count < MAX_VALIDATION_RETRIES) {
    // Counted before the warning, so the logged attempt includes earlier turns: after one step fix
    // the first outcome attempt shows as 2.
    ++invocation.retry_count;
    log_marker("OUTCOME ERRORS FIX");
    prebuild_validation_node_logger().warn_ui("Pre-build validation failed (attempt {}/{}): {}",
                                              invocation.retry_count, MAX_VALIDATION_RETRIES, *invocation.error);
    invocation.agent_result = execute_agent(prompts::build_pre_build_validation_outcome_errors_prompt(*invocation.error));
    // The new agent result is inspected each time, and an empty or absent error ends the loop
    // early.
    invocation.error = inspect_pre_build_validation_outcome(workdir_, *invocation.agent_result);
  }
}

// Only logs, and has to run after outcome_fixes so that it reports the error that is left and not
// one that was repaired. The summaries are empty if no run got as far as the pipelines.
void PrebuildValidationNode::close(const Invocation& invocation) {
  detail::_log_final_summary(invocation.last_summaries);
  detail::_warn_unrunnable_commands(invocation.last_summaries);
  if (has_error(invocation.error)) {
    warn_marker("OUTCOME NOT FULLY RESOLVED after " + std::to_string(MAX_VALIDATION_RETRIES) +
                " retries: " + *invocation.error + " \u2014 non-blocking; the phase does not fail on this.");
  }
  log_marker(invocation.nothing_validated ? "SKIPPED (advisory \u2014 nothing validated)"
                                          : "PASSED (advisory \u2014 non-blocking)");
}

}  // namespace rirorer::workflow::node_action
