#pragma once
// Keeps the review replies honest when a later phase of the same AI
// iteration undid code changes the review-comment fixes made: the coding
// agent gets the reverted changes as a table and corrects the replies file
// before the replies are collected and posted. The fix-task graph reads the
// drift records itself (read_fix_pr_comments_drift_records), skips the node
// when there are none, and hands them over on a copy of its state under
// PENDING_DRIFT_RECORDS_STATE_KEY, so they never enter the graph's state.
//
//   records under the key     | result
//   --------------------------|------------------------------------------------------------------
//   absent, null or empty     | DEBUG_UI naming the key: skipped; no agent run; empty update
//   N records                 | WARN_UI naming N; one agent run
//                             |   with the reconcile prompt (pelverin_changes_allowed from the
//                             |   state, false when absent); empty update
//   prompt or agent fails     | the same failure, unlogged here
#include <string_view>
#include <vector>

#include "support/core/json_fwd.hpp"
#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::workflow {
class PathManager;
}  // namespace rirorer::workflow

namespace rirorer::workflow::node_action {

// The phase under which the review-comment fixes record their changes.
inline constexpr std::string_view APPLIED_IN_PHASE_THAT_PRODUCES_REPLIES = "fix_pr_comments";
// Where the reconcile node finds the drift records on the state it is given.
inline constexpr std::string_view PENDING_DRIFT_RECORDS_STATE_KEY = "transient_reconcile_pr_replies_drift_records";

// The drift records of AI iteration `iteration` (read from the progress log
// of the work directory's agent folder; none when it is missing) whose
// reverted change the review-comment fixes had made, in log order. Each is
// an object of texts: path, applied_in_phase, applied_in_ts,
// original_reason, reverted_in_phase, reverted_in_ts, revert_reason.
std::vector<core::Json> read_fix_pr_comments_drift_records(const PathManager& path_manager, int iteration);

class ReconcilePrRepliesAgainstDriftNode final : public BaseNodeAction<FixTaskState> {
 public:
  explicit ReconcilePrRepliesAgainstDriftNode(RirorerAgentPtr rirorer_agent);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const RirorerAgentPtr rirorer_agent;
};

}  // namespace rirorer::workflow::node_action
