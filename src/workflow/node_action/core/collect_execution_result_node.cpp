/*
 * Reduces the final graph state to one execution result and returns it as a single-key update. The
 * node does the logging around the decision, and the detail function decides from the state alone.
 */
#include "workflow/node_action/core/collect_execution_result_node.hpp"

#include "support/core/enum_text.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/state/failure_markers.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.core.collect_execution_result_node">
    collect_execution_result_node_logger{};

}  // namespace

namespace detail {

// The critical failure is tested first, so when both conditions hold, its text is the reason that
// gets logged.
state::RirorerExecutionResult determine_rirorer_execution_result(const state::FixIssueGraphState& state) {
  // A failure with an empty text does not count as one and falls through to the next test.
  if (auto failure = state::get_critical_failure(state); failure && !failure->empty()) {
    collect_execution_result_node_logger().debug_ui("Critical failure detected: {}", *failure);
    return state::RirorerExecutionResult::EXECUTION_INCOMPLETE;
  }
  // An absent flag reads as false, so a run that never set it can still end as completed.
  if (state.test_cases_run_not_completed.value_or(false)) {
    collect_execution_result_node_logger().debug_ui("Test case run did not complete after trigger retries");
    return state::RirorerExecutionResult::EXECUTION_INCOMPLETE;
  }
  return state::RirorerExecutionResult::EXECUTION_COMPLETED;
}

}  // namespace detail

FixTaskState CollectExecutionResultNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = collect_execution_result_node_logger();
  log.debug_ui("Collecting rirorer execution result");
  const auto result = detail::determine_rirorer_execution_result(state);
  log.debug_ui("Execution result: {}", core::to_text(result));
  FixTaskState update;
  update.rirorer_execution_result = result;
  return update;
}

}  // namespace rirorer::workflow::node_action
