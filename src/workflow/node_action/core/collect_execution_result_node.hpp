#pragma once
// Sums a run of the fix-task graph up in rirorer_execution_result, which the
// pull-request step shows in the pull request's labels and body. The first
// row that holds decides:
//
//   state                                         | result               | DEBUG_UI line
//   ----------------------------------------------|----------------------|------------------------------------------------
//   a critical failure stands in failure_state    | EXECUTION_INCOMPLETE | naming the failure's text
//   test_cases_run_not_completed true             | EXECUTION_INCOMPLETE | the run did not complete
//   otherwise (test errors are not looked at)     | EXECUTION_COMPLETED  |
//
// The node returns rirorer_execution_result alone.
#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"

namespace rirorer::workflow::node_action {

class CollectExecutionResultNode final : public BaseNodeAction<FixTaskState> {
 public:
  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;
};

namespace detail {
// The decision of the table above, with its reason line.
state::RirorerExecutionResult determine_rirorer_execution_result(const state::FixIssueGraphState& state);
}  // namespace detail

}  // namespace rirorer::workflow::node_action
