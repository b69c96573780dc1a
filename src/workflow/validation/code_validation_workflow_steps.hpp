#pragma once
// The dev-container road's node family: the two steps that the task's
// code-validation strategy may add to its workflow, one right after the work
// branches are set up and one at the end of the code change. Every call
// builds a new node; a null node means the workflow has no such step, and
// the graph builders then link the steps around that place directly.
//
// | implementation                | post_branch_setup_node()   | prebuild_validation_node(agent, projects) |
// |-------------------------------|----------------------------|-------------------------------------------|
// | StaticAnalysisWorkflowSteps   | null                       | null, whatever the arguments              |
// | DevContainerWorkflowSteps     | a DevContainerActivationNode | a PrebuildValidationNode                |
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

class CodeValidationWorkflowSteps {
 public:
  virtual ~CodeValidationWorkflowSteps() = default;

  // The step after the branch set-up; null: none.
  virtual FixTaskNodeObject post_branch_setup_node() = 0;
  // The validation of the changed repositories before the application is
  // started, with the workflow's coding agent and the task's projects
  // manager (null: the one the steps were built with, if any); null: none.
  virtual FixTaskNodeObject prebuild_validation_node(
      RirorerAgentPtr rirorer_agent,
      std::shared_ptr<const customer_project_manager::CustomerProjectsManager> customer_projects_manager) = 0;
};

}  // namespace rirorer::workflow::node_action
