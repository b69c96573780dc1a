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
// code_validation_workflow_steps(strategy, collaborators) picks the steps of
// a task's strategy over the run's collaborators; the dev-container road
// requires the dev-container manager and the projects manager (whose work
// directory the validation runs in): a missing one is a wiring error, as in
// the default node factories (TaskCollaborators::require).
#include <memory>
#include <string>

#include "workflow/code_validation_strategy.hpp"
#include "workflow/node_action/devcontainer/code_validation_workflow_steps.hpp"
#include "workflow/node_action/task_collaborators.hpp"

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

// The steps of `strategy`: StaticAnalysisWorkflowSteps, or
// DevContainerWorkflowSteps over the collaborators' manager and work directory.
std::shared_ptr<CodeValidationWorkflowSteps> code_validation_workflow_steps(CodeValidationStrategy strategy,
                                                                            const TaskCollaborators& collaborators);

}  // namespace rirorer::workflow::node_action
