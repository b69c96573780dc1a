#pragma once
// The description and the labels of a task's pull requests.
//
// build_pr_body fills the template "pr_body_template" with what a reviewer
// reads about the run; every value that is unset vanishes with its line:
//
//   placeholder                   value when set
//   incomplete_warning            a bold warning that the run did not complete, ending in "\n"
//                                 (result EXECUTION_INCOMPLETE)
//   description                   the agent's commit description
//   error_description             the failing test's error text
//   user_inputs                   the user's additional context
//   execution_status              a "- Status: " line: completed (✅) or incomplete (❌)
//   test_cases_run_details_link   "- <test run url>"
//   ticket_link                   "- <ticket url>"
//   pelverin_logs_link            "- <app base>/test-suites/<suite>/pelverin/<task>/logs"
//   conflict_resolution_details   the outcomes in a collapsed <details> block
//
// apply_pr_labels puts the labels configured for the run's result on a pull
// request, and with REMOVE_OPPOSITE_LABELS first takes off those of the
// other result that are not among them. It never throws: a failed removal
// warns and the addition still runs; a failed addition warns once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workflow/builder/create_pull_request/repo_dict.hpp"
#include "data/settings.hpp"
#include "support/core/enum_text.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"
#include "workflow/state/state_types.hpp"

namespace rirorer::workflow {
class RepoManager;
}  // namespace rirorer::workflow

namespace rirorer::workflow::builder {

enum class LabelRemovalStrategy {
  NO_REMOVAL,              // only add the labels of the current result
  REMOVE_OPPOSITE_LABELS,  // take off the other result's labels first
};

}  // namespace rirorer::workflow::builder

template <>
struct rirorer::core::EnumTable<rirorer::workflow::builder::LabelRemovalStrategy> {
  using E = rirorer::workflow::builder::LabelRemovalStrategy;
  static constexpr std::string_view type_name = "LabelRemovalStrategy";
  static constexpr EnumEntry<E> entries[] = {
      {E::NO_REMOVAL, "NO_REMOVAL", "NO_REMOVAL"},
      {E::REMOVE_OPPOSITE_LABELS, "REMOVE_OPPOSITE_LABELS", "REMOVE_OPPOSITE_LABELS"},
  };
};

namespace rirorer::workflow::builder {

RIRORER_ENUM_OSTREAM(LabelRemovalStrategy);

using state::RirorerExecutionResult;

// The arguments of build_pr_body, by name; each may be unset.
struct PrBodyArgs {
  std::optional<data::CommitDescriptionInfo> commit_description_info;
  std::optional<std::string> error_description;
  std::optional<std::string> user_inputs;
  std::optional<std::string> test_cases_run_details_url;
  std::optional<std::string> ticket_url;
  state::RirorerTaskPtr rirorer_task;  // null: no task
  std::optional<RirorerExecutionResult> execution_result;
  // Where the agent's conflict-resolution outcomes are looked up.
  std::optional<std::string> workdir;
};

// The filled template. The template is loaded first (a missing one is a
// core::InvalidValueError) before anything else is read. The base URL of the logs link is read only when the task has
// both ids.
std::string build_pr_body(const PrBodyArgs& args,
                          const prompts::PromptTemplates& templates = prompts::PromptTemplates::installed());

// EXECUTION_INCOMPLETE for EXECUTION_COMPLETED, EXECUTION_COMPLETED otherwise.
RirorerExecutionResult invert_execution_result(std::optional<RirorerExecutionResult> execution_result);

// The labels configured for the result, in their order (duplicates kept);
// empty without settings or without a non-empty list for the result.
std::vector<std::string> get_pr_labels(std::optional<RirorerExecutionResult> execution_result,
                                       const std::optional<data::Settings>& settings);

// Acts as the header comment says, after one line naming the pull request
// and the result; without a result it only logs that it skips.
void apply_pr_labels(RepoManager& repo, std::int64_t pr_number, std::optional<RirorerExecutionResult> execution_result,
                     const std::optional<data::Settings>& settings,
                     LabelRemovalStrategy removal_strategy = LabelRemovalStrategy::NO_REMOVAL);

}  // namespace rirorer::workflow::builder
