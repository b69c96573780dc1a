/*
 * Starts the runner application through the projects manager and turns the outcome into two flags
 * of the update, one for a failed start and one for a held port. Success and failure each write
 * both flags, so no attempt leaves one of them unset.
 */
#include "workflow/node_action/core/start_app_node.hpp"

#include <exception>
#include <string>
#include <utility>

#include "helper/app_runner/app_runner_manager.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/core/retry_context_box.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.core.start_app_node"> start_app_node_logger{};

// Which catch clause calls this decides port_held; the error's text is only logged.
void record_failure(logging::Logger& log, const std::exception& error, bool port_held, FixTaskState& update) {
  log.error_ui("Failed to start app: {}", error.what());
  log.debug_ui("Start app error details: {}", error.what());
  update.start_app_errors = true;
  update.start_app_port_held = port_held;
}

}  // namespace

StartAppNode::StartAppNode(std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
                           bool app_already_started)
    : customer_projects_manager(std::move(customer_projects_manager)), app_already_started(app_already_started) {}

FixTaskState StartAppNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = start_app_node_logger();
  log.info_ui("Node Action: ---STARTING APP---");
  // This road returns the state with both flags as it held them, and the manager is not called.
  if (app_already_started) {
    log.info_ui("App was already started. Skipping start.");
    return state;
  }
  log.info_ui("Starting all apps...");
  FixTaskState update;
  try {
    // The count is only read here, not raised: absent shows as attempt 1, and 2 as attempt 3.
    const int attempt = state.start_app_retry_count.value_or(0) + 1;
    // The state holds a flag and not a count, so the block shows 0 or 1.
    const int cleanups = state.cleanup_attempted.value_or(false) ? 1 : 0;
    detail::log_retry_context(log, "Start app",
                              {{"Start Application current attempt: ", std::to_string(attempt)},
                               {"Cleanup retries so far: ", std::to_string(cleanups)}});
    customer_projects_manager->start_runner_app();
    log.info_ui("App started successfully");
    update.start_app_errors = false;
    update.start_app_port_held = false;
  } catch (const helper::app_runner::HeldPortError& error) {
    // This handler must stay ahead of the std::exception one: handlers are tried in order, and the
    // wider one would record a held port as false.
    record_failure(log, error, true, update);
  } catch (const std::exception& error) {
    // Every failure of the start becomes the flag the start router reads;
    // the worker's exit request is no std::exception and passes.
    record_failure(log, error, false, update);
  }
  return update;
}

}  // namespace rirorer::workflow::node_action
