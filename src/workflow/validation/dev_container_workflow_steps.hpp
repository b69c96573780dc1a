#pragma once
// The dev-container road's steps: the activation of the task's dev-container
// manager after the branch set-up, and the pre-build validation of the
// changed repositories in their dev containers. Every node built shares the
// one manager; the steps neither cache nor remember the nodes.
//
// The pre-build validation node's projects manager is the call's when it
// passes one, else the one given at construction, else none; the choice is
// made anew on every call. A call without a coding agent is a wiring error
// (core::InvalidValueError naming it).
//
// The code-validation set-up of a dev-container task builds them over its
// manager and the task's work directory, without a projects manager (the
// assembly passes that one to each call).
#include <memory>
#include <string>

#include "workflow/validation/code_validation_workflow_steps.hpp"

namespace rirorer::services::devcontainer {
class DevContainerManager;
}  // namespace rirorer::services::devcontainer

namespace rirorer::workflow::node_action {

class DevContainerWorkflowSteps final : public CodeValidationWorkflowSteps {
 public:
  DevContainerWorkflowSteps(
      std::shared_ptr<services::devcontainer::DevContainerManager> manager, std::string workdir,
      std::shared_ptr<const customer_project_manager::CustomerProjectsManager> customer_projects_manager = nullptr);

  FixTaskNodeObject post_branch_setup_node() override;
  FixTaskNodeObject prebuild_validation_node(
      RirorerAgentPtr rirorer_agent,
      std::shared_ptr<const customer_project_manager::CustomerProjectsManager> customer_projects_manager) override;

 private:
  const std::shared_ptr<services::devcontainer::DevContainerManager> manager_;
  const std::string workdir_;
  const std::shared_ptr<const customer_project_manager::CustomerProjectsManager> customer_projects_manager_;
};

}  // namespace rirorer::workflow::node_action
