/*
 * Turns the run's choice between real and mock agents into a factory, and each create call into
 * one new agent. Both factories hold a ChangesGeneratorBuilder, so the way a real agent is
 * constructed can be swapped without touching that choice. In mock mode a real agent, if there is
 * one, sits behind a MockRirorerAgent that receives the factory's own callback.
 */
#include "workflow/builder/agent/agent_workflow_resolver.hpp"

#include <set>
#include <utility>

#include "support/core/errors.hpp"
#include "workflow/node_action/agent/changes_generator/claude_code_changes_generator.hpp"

namespace rirorer::workflow::builder {

RirorerAgentPtr build_changes_generator(const ChangesGeneratorArgs& args) {
  return std::make_shared<node_action::ClaudeCodeChangesGenerator>(args.customer_projects_manager,
                                                                   args.agent_tools_provider,
                                                                   args.quorvelta_api_service, args.model_type);
}

DefaultAgentWorkflowFactory::DefaultAgentWorkflowFactory(ChangesGeneratorBuilder build_real)
    : build_real_(std::move(build_real)) {}

RirorerAgentPtr DefaultAgentWorkflowFactory::create(AgentWorkFlowStrategy agent_strategy,
                                                    const ChangesGeneratorArgs& args) {
  // Checked before build_real_ runs, so a rejected strategy builds nothing. REGULAR gives
  // "Unsupported agent strategy: AgentWorkFlowStrategy.REGULAR. Only USING_CLAUDE_CODE is
  // supported."
  if (agent_strategy != AgentWorkFlowStrategy::USING_CLAUDE_CODE) {
    throw core::InvalidValueError("Unsupported agent strategy: " + message_text(agent_strategy) + ". Only " +
                                  std::string(core::to_text(AgentWorkFlowStrategy::USING_CLAUDE_CODE)) +
                                  " is supported.");
  }
  return build_real_(args);
}

MockAgentWorkflowFactory::MockAgentWorkflowFactory(std::optional<ShouldUseRealCallback> should_use_real,
                                                   ChangesGeneratorBuilder build_real)
    : should_use_real_(std::move(should_use_real)), build_real_(std::move(build_real)) {}

bool MockAgentWorkflowFactory::should_use_real(const std::string& prompt_name) const {
  return should_use_real_ && (*should_use_real_)(prompt_name);
}

RirorerAgentPtr MockAgentWorkflowFactory::create(AgentWorkFlowStrategy, const ChangesGeneratorArgs& args) {
  // The strategy has no say here: REGULAR, which the default factory rejects, yields a mock agent
  // too.
  if (!should_use_real_) return std::make_shared<MockRirorerAgent>();
  // Prompts run for real in mock mode publish nothing to the platform.
  ChangesGeneratorArgs real_args = args;
  // Cleared on the copy; the caller's args are const and keep their service for other uses.
  real_args.quorvelta_api_service = nullptr;
  return std::make_shared<MockRirorerAgent>(build_real_(real_args), should_use_real_);
}

std::shared_ptr<AgentWorkflowFactory> build_agent_workflow_factory(bool mock_agent,
                                                                   const std::vector<std::string>& real_prompts,
                                                                   ChangesGeneratorBuilder build_real) {
  if (!mock_agent) return std::make_shared<DefaultAgentWorkflowFactory>(std::move(build_real));
  // The callback below shares ownership of this set, so the names outlive this call; repeated
  // names collapse into one.
  auto names = std::make_shared<const std::set<std::string>>(real_prompts.begin(), real_prompts.end());
  // An empty list must become "no callback", not a callback that answers false: with a callback
  // present, create would build a real agent that no prompt reaches.
  if (names->empty()) return std::make_shared<MockAgentWorkflowFactory>(std::nullopt, std::move(build_real));
  return std::make_shared<MockAgentWorkflowFactory>(
      ShouldUseRealCallback([names](const std::string& prompt_name) { return names->contains(prompt_name); }),
      std::move(build_real));
}

}  // namespace rirorer::workflow::builder
