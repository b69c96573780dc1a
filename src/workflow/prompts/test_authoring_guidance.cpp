#include "workflow/prompts/test_authoring_guidance.hpp"

namespace rirorer::workflow::prompts {
namespace {

TestAuthoringGuidance devcontainer_guidance;
TestAuthoringGuidance manual_guidance;

}  // namespace

const TestAuthoringGuidance& DEVCONTAINER_TEST_AUTHORING = devcontainer_guidance;
const TestAuthoringGuidance& MANUAL_TEST_AUTHORING = manual_guidance;

void load_test_authoring_guidance(const PromptTemplates& templates) {
  // Both are read before either is replaced, so a failure leaves them as they were.
  std::string devcontainer = templates.require_fragment_template("tdd_planning_devcontainer");
  std::string manual = templates.require_fragment_template("tdd_planning_manual");
  devcontainer_guidance.planning_section = std::move(devcontainer);
  manual_guidance.planning_section = std::move(manual);
}

}  // namespace rirorer::workflow::prompts
