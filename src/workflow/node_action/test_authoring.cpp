#include "workflow/node_action/test_authoring.hpp"

#include "workflow/prompts/test_authoring_guidance.hpp"
#include "workflow/prompts/test_authoring_prompts.hpp"

namespace rirorer::workflow::node_action {

std::shared_ptr<const prompts::TestAuthoringPrompts> test_authoring_prompts_for(
    const std::shared_ptr<const prompts::TestAuthoringGuidance>& guidance) {
  return std::make_shared<const prompts::TestAuthoringPrompts>(guidance ? *guidance : prompts::MANUAL_TEST_AUTHORING);
}

}  // namespace rirorer::workflow::node_action
