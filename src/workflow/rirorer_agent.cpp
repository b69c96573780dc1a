/*
 * Turns an agent's run result into the state update a step returns, and answers prompts in mock
 * runs. The mock chooses for each prompt between a fixed empty result and its real agent, which it
 * calls through execute().
 */
#include "workflow/rirorer_agent.hpp"

#include <utility>

#include "support/logging/file_logger.hpp"

namespace rirorer::workflow {

namespace {

constexpr logging::FileLogger<"rirorer.workflow.rirorer_agent"> rirorer_agent_logger{};

}  // namespace

std::vector<std::string> RirorerAgentStateUpdate::keys() const {
  std::vector<std::string> out{"messages", "ai_result_changes"};
  if (result_subtype) out.emplace_back("result_subtype");
  if (terminated_early) out.emplace_back("terminated_early");
  return out;
}

RirorerAgentStateUpdate RirorerAgentResult::to_state_update() const {
  RirorerAgentStateUpdate update{messages, ai_result_changes, result_subtype, std::nullopt};
  // Assigned only when true: keys() tests whether the optional is filled, so a stored false would
  // still add the key.
  if (terminated_early) update.terminated_early = true;
  return update;
}

MockRirorerAgent::MockRirorerAgent(RirorerAgentPtr real_agent, std::optional<ShouldUseRealCallback> should_use_real)
    : real_agent_(std::move(real_agent)), should_use_real_(std::move(should_use_real)) {}

RirorerAgentResult MockRirorerAgent::run_prompt(const data::Prompt& prompt, const RirorerAgentRun& run) {
  // The order of the tests matters: the callback is dereferenced only after it is known to be
  // there. Without a real agent it is not even asked.
  if (real_agent_ && should_use_real_ && (*should_use_real_)(prompt.name)) {
    rirorer_agent_logger().debug_ui("[MOCK] should_use_real('{}') -> True — delegating to real ClaudeCode agent",
                                    prompt.name);
    return real_agent_->execute(prompt, run);
  }
  rirorer_agent_logger().debug_ui("[MOCK] Simulating code generation - no actual AI calls made");
  return RirorerAgentResult{
      .messages = {},
      .ai_result_changes = state::AiResultChanges("", "[MOCK] No changes generated - mock mode enabled", {}),
      .result_subtype = std::nullopt,
      .terminated_early = false,
  };
}

}  // namespace rirorer::workflow
