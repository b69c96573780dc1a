#pragma once
// The code-validation road of one task as the rest of the wiring reads it:
// the tools the coding agent gets, the workflow steps the graphs take, the
// hook run before the runner application starts, the test-authoring
// guidance, and the dev-container manager they share (null off that road).
// build_code_validation_setup (workflow/validation/build_code_validation_setup.hpp)
// makes one per assembly of a task's workflow.
#include <functional>
#include <memory>

#include "workflow/fix_task_workflow_request.hpp"

namespace rirorer::services::claudecode {
class CodeValidationTools;
}  // namespace rirorer::services::claudecode
namespace rirorer::workflow::node_action {
class CodeValidationWorkflowSteps;
}  // namespace rirorer::workflow::node_action
namespace rirorer::workflow::prompts {
struct TestAuthoringGuidance;
}  // namespace rirorer::workflow::prompts

namespace rirorer::workflow::task_setup {

struct CodeValidationSetup {
  const std::shared_ptr<const services::claudecode::CodeValidationTools> tools;
  const std::shared_ptr<node_action::CodeValidationWorkflowSteps> workflow_steps;
  const std::function<void()> before_start_runner;
  const std::shared_ptr<const prompts::TestAuthoringGuidance> test_authoring_guidance;
  const std::shared_ptr<services::devcontainer::DevContainerManager> devcontainer_manager;
};

}  // namespace rirorer::workflow::task_setup
