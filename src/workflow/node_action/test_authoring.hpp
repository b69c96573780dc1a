#pragma once
// The debug-and-plan and implement prompts carry the test-authoring guidance
// the task's code-validation set-up chose (the dev-container one on its
// road, the manual one otherwise); without one, the manual guidance.
#include <memory>

namespace rirorer::workflow::prompts {
class TestAuthoringPrompts;
struct TestAuthoringGuidance;
}  // namespace rirorer::workflow::prompts

namespace rirorer::workflow::node_action {

std::shared_ptr<const prompts::TestAuthoringPrompts> test_authoring_prompts_for(
    const std::shared_ptr<const prompts::TestAuthoringGuidance>& guidance);

}  // namespace rirorer::workflow::node_action
