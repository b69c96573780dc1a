/*
 * Words the recorded commit errors into a prompt and wraps an agent run on it as a graph step.
 */
#include "workflow/builder/create_pull_request/commit_fix_step.hpp"

#include <optional>
#include <string>
#include <utility>

#include "data/record_text.hpp"

namespace rirorer::workflow::builder {

using state::GitPRState;

data::Prompt build_commit_fix_prompt(const GitPRState& state) {
  std::string errors = "Unknown error";
  // Two nested optionals give three texts: an unset field keeps "Unknown error", a null one gives
  // "None", and refusals are written out, as in {'api': 'lint failed'}.
  if (state.errors) errors = *state.errors ? data::repr(**state.errors) : "None";
  return data::Prompt{
      .name = "COMMIT_FIX_PROMPT",
      .content = "Fix any commit validation errors, pre-commit hook failures, or other issues preventing successful "
                 "commit. Errors: " +
                 errors + ". Important: DO NOT commit changes.",
      .effort = std::nullopt,
      .category = data::PromptCategory::PELVERIN_FIX_WORKFLOW,
  };
}

GitPRNodeFn commit_fix_step(RirorerAgentPtr rirorer_agent) {
  // The closure holds the agent pointer itself, so the step does not depend on the caller keeping
  // one.
  return [rirorer_agent = std::move(rirorer_agent)](const GitPRState& state) {
    const RirorerAgentResult result = rirorer_agent->execute(
        build_commit_fix_prompt(state),
        {.modify_files_strategy = state::RirorerAgentModifyFileStrategy::MODIFY_ONLY_LOCAL_GIT_CHANGES});
    GitPRState update;
    // Copies this one field and drops whatever else the result's update carries, so the recorded
    // errors are not set by this step.
    update.ai_result_changes = result.to_state_update().ai_result_changes;
    return update;
  };
}

}  // namespace rirorer::workflow::builder
