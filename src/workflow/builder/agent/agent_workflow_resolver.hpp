#pragma once
// Which coding agent a task's workflow gets. The command line builds one
// factory per run from `--mock-agent` and `--real-prompt`; the task set-up
// calls `create` for each task. Real or mock is decided by the factory, not
// by the strategy.
//
//   factory                       | create(...) gives
//   ------------------------------|------------------------------------------------------------
//   Default, USING_CLAUDE_CODE    | a new real agent with all four collaborators
//   Default, any other strategy   | throws core::InvalidValueError naming the strategy and the
//                                 |   one supported
//   Mock without a callback       | a new mock agent, no real agent built
//   Mock with a callback          | a new mock agent over a new real agent without platform client
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workflow/agent_workflow_strategy.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::services::claudecode {
class AgentToolsProvider;
}  // namespace rirorer::services::claudecode
namespace rirorer::services::quorvelta {
class QuorveltaApiService;
}  // namespace rirorer::services::quorvelta
namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::builder {

// What a real coding agent is built from, by name.
struct ChangesGeneratorArgs {
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;
  std::shared_ptr<services::claudecode::AgentToolsProvider> agent_tools_provider;
  // Absent: the agent publishes no AI-interaction record to the platform.
  std::shared_ptr<services::quorvelta::QuorveltaApiService> quorvelta_api_service;
  // The short name of the code-generation model ("OPUS"), passed on as given.
  std::optional<std::string> model_type;
};

// Builds the real coding agent; both factories build it only through this.
using ChangesGeneratorBuilder = std::function<RirorerAgentPtr(const ChangesGeneratorArgs& args)>;

// The real coding agent: a new ClaudeCodeChangesGenerator over the
// arguments, running the agent program on this host.
RirorerAgentPtr build_changes_generator(const ChangesGeneratorArgs& args);

class AgentWorkflowFactory {
 public:
  virtual ~AgentWorkflowFactory() = default;
  // A new coding agent for one task; the caller holds it.
  virtual RirorerAgentPtr create(AgentWorkFlowStrategy agent_strategy, const ChangesGeneratorArgs& args) = 0;
};

class DefaultAgentWorkflowFactory final : public AgentWorkflowFactory {
 public:
  explicit DefaultAgentWorkflowFactory(ChangesGeneratorBuilder build_real = build_changes_generator);
  RirorerAgentPtr create(AgentWorkFlowStrategy agent_strategy, const ChangesGeneratorArgs& args) override;

 private:
  ChangesGeneratorBuilder build_real_;
};

class MockAgentWorkflowFactory final : public AgentWorkflowFactory {
 public:
  explicit MockAgentWorkflowFactory(std::optional<ShouldUseRealCallback> should_use_real = std::nullopt,
                                    ChangesGeneratorBuilder build_real = build_changes_generator);
  RirorerAgentPtr create(AgentWorkFlowStrategy agent_strategy, const ChangesGeneratorArgs& args) override;

  bool has_should_use_real() const { return should_use_real_.has_value(); }
  // Answers for one prompt name; false without a callback.
  bool should_use_real(const std::string& prompt_name) const;

 private:
  std::optional<ShouldUseRealCallback> should_use_real_;
  ChangesGeneratorBuilder build_real_;
};

// The default factory unless `mock_agent`; then a mock factory whose agents
// hand exactly the prompts named in `real_prompts` (case-sensitive; none:
// no callback) to the real agent. A new factory each call; its real agents
// come from `build_real`.
std::shared_ptr<AgentWorkflowFactory> build_agent_workflow_factory(
    bool mock_agent, const std::vector<std::string>& real_prompts = {},
    ChangesGeneratorBuilder build_real = build_changes_generator);

}  // namespace rirorer::workflow::builder
