/*
 * Stops the runner application through the shared projects manager, unless the flag fixed at
 * construction says it was already running. The graph state only passes through.
 */
#include "workflow/node_action/core/stop_app_node.hpp"

#include <utility>

#include "support/logging/file_logger.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.core.stop_app_node"> stop_app_node_logger{};

}  // namespace

// The node shares ownership, so the manager lives at least as long as the node does.
StopAppNode::StopAppNode(bool app_already_started,
                         std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager)
    : app_already_started(app_already_started), customer_projects_manager(std::move(customer_projects_manager)) {}

FixTaskState StopAppNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = stop_app_node_logger();
  log.info("Node Action: ---STOPPING APP---");
  // Checked first, so with the flag set the manager is never touched.
  if (app_already_started) {
    log.info("App was already started. Skipping stop.");
    return state;
  }
  log.info("Stopping app...");
  customer_projects_manager->stop_runner_app();
  return state;
}

}  // namespace rirorer::workflow::node_action
