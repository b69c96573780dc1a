/*
 * Records the prompt and run options first, so a run that then throws, from on_run or through
 * failure, still shows in calls.
 */
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"

#include "support/core/errors.hpp"

namespace rirorer::testing {

workflow::RirorerAgentResult FakeRirorerAgent::run_prompt(const data::Prompt& prompt,
                                                          const workflow::RirorerAgentRun& run) {
  calls.push_back({prompt, run});
  if (on_run) on_run(prompt);
  if (failure) throw core::Error(*failure);
  return result;
}

}  // namespace rirorer::testing
