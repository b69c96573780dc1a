#pragma once
// The debug-and-plan and implement prompts carry the test-authoring guidance
// of the task's code-validation strategy (DEV_CONTAINER: the dev-container
// one; otherwise the manual one).
#include <memory>

#include "workflow/code_validation_strategy.hpp"

namespace rirorer::workflow::prompts {
class TestAuthoringPrompts;
}  // namespace rirorer::workflow::prompts

namespace rirorer::workflow::node_action {

std::shared_ptr<const prompts::TestAuthoringPrompts> test_authoring_prompts_for(CodeValidationStrategy strategy);

}  // namespace rirorer::workflow::node_action
