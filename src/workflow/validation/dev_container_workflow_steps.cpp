#include "workflow/validation/dev_container_workflow_steps.hpp"

#include <utility>

#include "support/core/errors.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/devcontainer/activate_devcontainer_node.hpp"
#include "workflow/node_action/devcontainer/prebuild_validation_harness.hpp"
#include "workflow/node_action/devcontainer/prebuild_validation_node.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::workflow::node_action {

DevContainerWorkflowSteps::DevContainerWorkflowSteps(
    std::shared_ptr<services::devcontainer::DevContainerManager> manager, std::string workdir,
    std::shared_ptr<const customer_project_manager::CustomerProjectsManager> customer_projects_manager)
    : manager_(std::move(manager)),
      workdir_(std::move(workdir)),
      customer_projects_manager_(std::move(customer_projects_manager)) {}

FixTaskNodeObject DevContainerWorkflowSteps::post_branch_setup_node() {
  return std::make_shared<DevContainerActivationNode>(manager_);
}

FixTaskNodeObject DevContainerWorkflowSteps::prebuild_validation_node(
    RirorerAgentPtr rirorer_agent,
    std::shared_ptr<const customer_project_manager::CustomerProjectsManager> customer_projects_manager) {
  if (!rirorer_agent) throw core::InvalidValueError("PrebuildValidationNode needs the coding agent");
  if (!customer_projects_manager) customer_projects_manager = customer_projects_manager_;
  return std::make_shared<PrebuildValidationNode>(std::move(rirorer_agent), manager_, workdir_,
                                                  prebuild_validation_harness_factory(), process_registry(),
                                                  std::move(customer_projects_manager));
}

}  // namespace rirorer::workflow::node_action
