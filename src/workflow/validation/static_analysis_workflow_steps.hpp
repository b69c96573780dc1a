#pragma once
// The static-analysis road's steps: it adds neither step to the workflow.
#include <memory>

#include "workflow/validation/code_validation_workflow_steps.hpp"

namespace rirorer::workflow::node_action {

class StaticAnalysisWorkflowSteps final : public CodeValidationWorkflowSteps {
 public:
  FixTaskNodeObject post_branch_setup_node() override { return nullptr; }
  FixTaskNodeObject prebuild_validation_node(
      RirorerAgentPtr, std::shared_ptr<const customer_project_manager::CustomerProjectsManager>) override {
    return nullptr;
  }
};

}  // namespace rirorer::workflow::node_action
