/*
 * Turns one graph step into a call of the shared manager's activate() and answers with a
 * default-constructed state instead of the incoming one.
 */
#include "workflow/node_action/devcontainer/activate_devcontainer_node.hpp"

#include <utility>

#include "services/devcontainer/devcontainer_manager.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.devcontainer.activate_devcontainer_node">
    activate_devcontainer_node_logger{};

}  // namespace

DevContainerActivationNode::DevContainerActivationNode(
    std::shared_ptr<services::devcontainer::DevContainerManager> manager)
    : manager_(std::move(manager)) {}

FixTaskState DevContainerActivationNode::invoke(const FixTaskState&, const graph::RunConfig&) {
  // Logged before the call, so the line is there even when activate() throws.
  activate_devcontainer_node_logger().debug_ui("Activating devcontainer manager from workflow node");
  manager_->activate();
  return {};
}

}  // namespace rirorer::workflow::node_action
