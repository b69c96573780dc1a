/*
 * Adds the output validators to the coding agent's tool servers. The functions build on one
 * another: the workflow factory receives the agent builder, which swaps in a provider made by
 * with_validator_servers, which takes its server factories from validator_server_factories.
 */
#include "cli/agent_tools.hpp"

#include "cli/commands.hpp"
#include "mcp/tools/documentation_validator_tool.hpp"
#include "mcp/tools/pr_comments_validator_tool.hpp"

namespace rirorer::cli {

services::claudecode::BaseServerFactories validator_server_factories() {
  return {.pr_comments_validator = mcp::tools::create_pr_comments_validator_server,
          .documentation_validator = mcp::tools::create_documentation_validator_server};
}

// The given provider is only read for its tools and is not changed; a null one passes null tools
// on.
std::shared_ptr<services::claudecode::AgentToolsProvider> with_validator_servers(
    const std::shared_ptr<services::claudecode::AgentToolsProvider>& provider) {
  return std::make_shared<services::claudecode::AgentToolsProvider>(provider ? provider->tools() : nullptr,
                                                                    validator_server_factories());
}

workflow::RirorerAgentPtr build_changes_generator_with_validators(const workflow::builder::ChangesGeneratorArgs& args) {
  // Works on a copy, so the caller's args keep their own provider.
  workflow::builder::ChangesGeneratorArgs real_args = args;
  real_args.agent_tools_provider = with_validator_servers(args.agent_tools_provider);
  return workflow::builder::build_changes_generator(real_args);
}

std::shared_ptr<workflow::builder::AgentWorkflowFactory> build_agent_workflow_factory(
    bool mock_agent, const std::vector<std::string>& real_prompts) {
  // The builder is handed over as a function, not called here.
  return workflow::builder::build_agent_workflow_factory(mock_agent, real_prompts,
                                                         build_changes_generator_with_validators);
}

}  // namespace rirorer::cli
