#pragma once
// The test-authoring planning section of the debug-and-plan prompt, one per
// way a task validates its code: in the task's dev containers, or by static
// analysis with the tests written for the customer to run.
//
// Both are read from the fragments "tdd_planning_devcontainer" and
// "tdd_planning_manual" by load_test_authoring_guidance(), which each
// application calls once at start-up before any command runs (never from a
// static initialiser): the dev-container one first, so that its error is the
// one reported when both fragments are missing. A missing or empty fragment
// raises the loader's error ("Could not load tdd_planning_devcontainer.md
// fragment") and the program does not start. Until then both sections are
// empty.
#include <string>

#include "workflow/prompts/prompts_md/prompt_templates.hpp"

namespace rirorer::workflow::prompts {

struct TestAuthoringGuidance {
  // What the debug-and-plan prompt receives at `tdd_plan_section`.
  std::string planning_section;
};

// Shared by every task; read-only after start-up.
extern const TestAuthoringGuidance& DEVCONTAINER_TEST_AUTHORING;
extern const TestAuthoringGuidance& MANUAL_TEST_AUTHORING;

void load_test_authoring_guidance(const PromptTemplates& templates = PromptTemplates::installed());

}  // namespace rirorer::workflow::prompts
