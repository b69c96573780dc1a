#pragma once
// The "documentation_validator" tool server: its one tool
// "validate_documentation_files" runs the documentation check over the work
// directory given here and answers {"valid": true} or {"valid": false,
// "error": <the folders that lack a README.md>} (validator_tool_server.hpp).
#include <string>

#include "support/agent_sdk/options.hpp"

namespace rirorer::mcp::tools {

agent_sdk::McpServerConfig create_documentation_validator_server(const std::string& workdir);

}  // namespace rirorer::mcp::tools
