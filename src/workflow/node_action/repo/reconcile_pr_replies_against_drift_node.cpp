/*
 * Selects the drift records that concern review-comment fixes, and runs the coding agent on a
 * prompt built from such records. The two halves do not call each other: invoke takes its records
 * from the state field alone and does not filter them again, so whoever fills that field must have
 * selected them. Both exits of invoke return an empty update.
 */
#include "workflow/node_action/repo/reconcile_pr_replies_against_drift_node.hpp"

#include <utility>

#include "support/core/json_value.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/context/phase_diff_recorder.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.repo.reconcile_pr_replies_against_drift_node">
    reconcile_pr_replies_against_drift_node_logger{};

// A record that is no object, lacks the phase or holds a non-string there counts as not matching,
// so an odd log entry is passed over; get_ref would throw on a non-string.
bool applied_by_review_fixes(const core::Json& record) {
  if (!record.is_object()) return false;
  const auto phase = record.find("applied_in_phase");
  return phase != record.end() && phase->is_string() &&
         phase->get_ref<const std::string&>() == APPLIED_IN_PHASE_THAT_PRODUCES_REPLIES;
}

}  // namespace

std::vector<core::Json> read_fix_pr_comments_drift_records(const PathManager& path_manager, int iteration) {
  std::vector<core::Json> records;
  for (core::Json& record :
       context::read_iteration_drift_records(context::get_pelverin_dir(path_manager.get_workdir()), iteration)) {
    // The phase is tested before the move, because a moved-from record no longer holds it.
    if (applied_by_review_fixes(record)) records.push_back(std::move(record));
  }
  return records;
}

ReconcilePrRepliesAgainstDriftNode::ReconcilePrRepliesAgainstDriftNode(RirorerAgentPtr rirorer_agent)
    : rirorer_agent(std::move(rirorer_agent)) {}

FixTaskState ReconcilePrRepliesAgainstDriftNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  // The field is an optional inside an optional: the outer one tells whether the key was set, the
  // inner one whether it holds a list. Both empty cases end as an empty vector.
  const std::vector<core::Json> drift_records =
      state.transient_reconcile_pr_replies_drift_records.value_or(std::nullopt).value_or(std::vector<core::Json>());
  if (drift_records.empty()) {
    reconcile_pr_replies_against_drift_node_logger().debug_ui(
        "Reconcile node invoked without pending drift records under '{}'; skipping.", PENDING_DRIFT_RECORDS_STATE_KEY);
    return FixTaskState{};
  }
  // Logged before the prompt is built, so the warning is on record even if the prompt or the agent
  // run then throws.
  reconcile_pr_replies_against_drift_node_logger().warn_ui(
      "Reconciling PR replies against {} reverted fix_pr_comments change(s) before they are posted.",
      drift_records.size());
  const data::Prompt prompt = prompts::build_reconcile_pr_replies_against_drift_prompt(drift_records);
  rirorer_agent->execute(prompt, {.pelverin_changes_allowed = state.pelverin_changes_allowed.value_or(false)});
  return FixTaskState{};
}

}  // namespace rirorer::workflow::node_action
