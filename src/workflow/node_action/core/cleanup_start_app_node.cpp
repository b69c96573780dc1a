#include "workflow/node_action/core/cleanup_start_app_node.hpp"

#include <exception>
#include <utility>

#include "support/logging/file_logger.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/state/failure_markers.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.core.cleanup_start_app_node">
    cleanup_start_app_node_logger{};

}  // namespace

CleanupStartAppNode::CleanupStartAppNode(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager)
    : customer_projects_manager(std::move(customer_projects_manager)) {}

FixTaskState CleanupStartAppNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = cleanup_start_app_node_logger();
  log.debug_ui("Node Action: ---CLEANING UP START APP---");
  FixTaskState update;
  update.failure_state = state::clear_critical_failure(state);
  if (state.cleanup_attempted.value_or(false)) {
    log.debug_ui("Cleanup already attempted. Skipping cleanup.");
    return update;
  }
  try {
    customer_projects_manager->cleanup_runner_app();
    update.cleanup_attempted = true;
    update.start_app_retry_count = 0;
    log.debug_ui("Cleanup app for retries done.");
  } catch (const std::exception& error) {
    // The graph goes on to the fix and the start all the same; the step's
    // failure check reads cleanup_failure. The count stays, so the next
    // failed start is the last one.
    log.error_ui("Failed to cleanup start app: {}", error.what());
    update.cleanup_failure = true;
    update.cleanup_attempted = true;
    update.start_app_retry_count.reset();
  }
  return update;
}

}  // namespace rirorer::workflow::node_action
