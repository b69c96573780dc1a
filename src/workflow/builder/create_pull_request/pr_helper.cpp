/*
 * Composes the text of a pull request and keeps its labels in line with the run's result. For the
 * body, small helpers each return an optional line, and build_pr_body hands them to the template
 * under their placeholder names. For the labels, get_pr_labels does the lookup for both
 * directions: apply_pr_labels asks it for the current result, and remove_opposite_labels asks it
 * for the inverted one. Label errors end in a warning, while errors from building the body reach
 * the caller.
 */
#include "workflow/builder/create_pull_request/pr_helper.hpp"

#include <algorithm>
#include <exception>

#include "data/record_text.hpp"
#include "support/core/enum_str.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/env_variables.hpp"
#include "workflow/builder/create_pull_request/set_values.hpp"
#include "workflow/context/conflict_resolution.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::builder {
namespace {

constexpr const char* kPrBodyTemplate = "pr_body_template";
constexpr const char* kIncompleteWarning =
    "⚠️ **WARNING: This PR is incomplete - workflow execution did not complete successfully.**\n";

constexpr logging::FileLogger<"rirorer.workflow.builder.create_pull_request.pr_helper"> pr_helper_logger{};

// For the log line only; a missing result prints as "None".
std::string result_text(std::optional<RirorerExecutionResult> result) {
  return result ? core::enum_str(*result) : "None";
}

// "- " before a value that is set; unset otherwise.
std::optional<std::string> list_item(const std::optional<std::string>& value) {
  if (!is_set(value)) return std::nullopt;
  return "- " + *value;
}

// Suite s1 and task t9 give "- " and the base, then "/test-suites/s1/pelverin/t9/logs". Without a
// configured base the path starts at "/test-suites".
std::optional<std::string> pelverin_logs_link(const state::RirorerTaskPtr& task) {
  if (!task || !is_set(task->testSuiteId) || !is_set(task->id)) return std::nullopt;
  const std::string base = utils::get_quorvelta_base_endpoint_app().value_or("");
  return "- " + base + "/test-suites/" + *task->testSuiteId + "/pelverin/" + *task->id + "/logs";
}

std::optional<std::string> build_conflict_resolution_details(const std::string& workdir) {
  const std::optional<std::string> outcomes = context::extract_outcomes_section(workdir);
  if (!is_set(outcomes)) {
    pr_helper_logger().debug("No conflict resolution outcomes to include in PR body");
    return std::nullopt;
  }
  pr_helper_logger().debug("Including conflict resolution outcomes in PR body");
  // The blank line after the summary matters: Markdown inside an HTML block is rendered as
  // Markdown only after one.
  return "<details>\n<summary>Details</summary>\n\n" + *outcomes + "\n</details>";
}

std::optional<std::string> execution_status(std::optional<RirorerExecutionResult> result) {
  // Only a missing result drops the line; a result other than EXECUTION_COMPLETED reads as
  // incomplete.
  if (!result) return std::nullopt;
  return std::string("- Status: ") + (*result == RirorerExecutionResult::EXECUTION_COMPLETED
                                          ? "✅ Execution Completed"
                                          : "❌ Execution Incomplete");
}

// Takes the opposite result's labels off, unless they are among the labels
// about to be added; a failure only warns.
void remove_opposite_labels(RepoManager& repo, std::int64_t pr_number, RirorerExecutionResult execution_result,
                            const std::optional<data::Settings>& settings, const std::vector<std::string>& labels_to_add) {
  // The caller has already returned when there is no result, so the inversion here always starts
  // from a real one.
  const std::vector<std::string> labels_to_remove = get_pr_labels(invert_execution_result(execution_result), settings);
  std::vector<std::string> filtered;
  // A label configured for both results must survive. With "done" and "bot" to add and "wip" and
  // "bot" to remove, only "wip" is left to take off.
  for (const std::string& label : labels_to_remove)
    if (std::find(labels_to_add.begin(), labels_to_add.end(), label) == labels_to_add.end()) filtered.push_back(label);
  // Spares the call to the repository when both lists hold the same labels or the other result has
  // none.
  if (filtered.empty()) return;
  // Needs its own try: an error that got out would land in the catch of apply_pr_labels and skip
  // add_labels.
  try {
    repo.remove_labels(pr_number, filtered);
    pr_helper_logger().debug_ui("Removed opposite labels {} from PR #{}", data::repr(filtered), pr_number);
  } catch (const std::exception& error) {
    pr_helper_logger().warn_ui("Failed to remove labels from PR #{}: {}", pr_number, error.what());
  }
}

}  // namespace

std::string build_pr_body(const PrBodyArgs& args, const prompts::PromptTemplates& templates) {
  const std::string tmpl = templates.require_template(kPrBodyTemplate);
  std::optional<std::string> description;
  if (args.commit_description_info) description = args.commit_description_info->description;
  std::optional<std::string> incomplete_warning;
  // An empty optional compares unequal to any value, so a run without a result gets no warning.
  if (args.execution_result == RirorerExecutionResult::EXECUTION_INCOMPLETE) incomplete_warning = kIncompleteWarning;
  std::optional<std::string> conflict_resolution_details;
  if (is_set(args.workdir)) conflict_resolution_details = build_conflict_resolution_details(*args.workdir);
  // The keys must match the placeholders in the template text. An incomplete run shows up twice,
  // in the warning and in the status line.
  return prompts::format_template(tmpl, {
                                            {"incomplete_warning", incomplete_warning},
                                            {"description", description},
                                            {"error_description", args.error_description},
                                            {"user_inputs", args.user_inputs},
                                            {"execution_status", execution_status(args.execution_result)},
                                            {"test_cases_run_details_link", list_item(args.test_cases_run_details_url)},
                                            {"ticket_link", list_item(args.ticket_url)},
                                            {"pelverin_logs_link", pelverin_logs_link(args.rirorer_task)},
                                            {"conflict_resolution_details", conflict_resolution_details},
                                        });
}

RirorerExecutionResult invert_execution_result(std::optional<RirorerExecutionResult> execution_result) {
  return execution_result == RirorerExecutionResult::EXECUTION_COMPLETED ? RirorerExecutionResult::EXECUTION_INCOMPLETE
                                                                         : RirorerExecutionResult::EXECUTION_COMPLETED;
}

std::vector<std::string> get_pr_labels(std::optional<RirorerExecutionResult> execution_result,
                                       const std::optional<data::Settings>& settings) {
  if (!settings) return {};
  // A result whose list is not set falls through both tests to the empty return, which callers
  // take as nothing to do.
  if (execution_result == RirorerExecutionResult::EXECUTION_COMPLETED && is_set(settings->pullRequestLabelsOnCompleted))
    return *settings->pullRequestLabelsOnCompleted;
  if (execution_result == RirorerExecutionResult::EXECUTION_INCOMPLETE &&
      is_set(settings->pullRequestLabelsOnIncomplete))
    return *settings->pullRequestLabelsOnIncomplete;
  return {};
}

void apply_pr_labels(RepoManager& repo, std::int64_t pr_number, std::optional<RirorerExecutionResult> execution_result,
                     const std::optional<data::Settings>& settings, LabelRemovalStrategy removal_strategy) {
  auto& log = pr_helper_logger();
  log.debug_ui("Applying PR labels for PR #{} based on execution result: {}", pr_number,
               result_text(execution_result));
  // Without this return the dereference of execution_result further down would have no value to
  // read.
  if (!execution_result) {
    log.debug_ui("No execution result provided; skipping label application.");
    return;
  }
  const std::vector<std::string> labels_to_add = get_pr_labels(execution_result, settings);
  // With no labels configured for this result the pull request is left alone: the other result's
  // labels stay on too, even under REMOVE_OPPOSITE_LABELS.
  if (labels_to_add.empty()) return;
  try {
    // Removal goes first and is not undone, so if add_labels then throws, the pull request is left
    // without the removed labels.
    if (removal_strategy == LabelRemovalStrategy::REMOVE_OPPOSITE_LABELS)
      remove_opposite_labels(repo, pr_number, *execution_result, settings, labels_to_add);
    repo.add_labels(pr_number, labels_to_add);
    log.debug_ui("Added labels {} to PR #{}", data::repr(labels_to_add), pr_number);
  } catch (const std::exception& error) {
    log.warn_ui("Failed to apply labels to PR #{}: {}", pr_number, error.what());
  }
}

}  // namespace rirorer::workflow::builder
