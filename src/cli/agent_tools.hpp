#pragma once
// The tool servers the command line adds to every real coding-agent run:
// the validators of the agent's own output, made for the run's work
// directory each time the agent's tools provider lists its servers.
//
//   validator_server_factories()   "pr_comments_validator" and
//                                  "documentation_validator" (mcp/tools)
//   with_validator_servers(p)      a new provider over p's code-validation
//                                  tools (the static-analysis ones when p is
//                                  null) that also lists both validators
//   build_changes_generator_with_validators(args)
//                                  the real agent over args, its provider
//                                  replaced as above
#include <memory>

#include "services/claudecode/agent_tools_provider.hpp"
#include "workflow/builder/agent/agent_workflow_resolver.hpp"

namespace rirorer::cli {

services::claudecode::BaseServerFactories validator_server_factories();

std::shared_ptr<services::claudecode::AgentToolsProvider> with_validator_servers(
    const std::shared_ptr<services::claudecode::AgentToolsProvider>& provider);

workflow::RirorerAgentPtr build_changes_generator_with_validators(const workflow::builder::ChangesGeneratorArgs& args);

}  // namespace rirorer::cli
