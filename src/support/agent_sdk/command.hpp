#pragma once
// The agent program's command line for a set of options, and the tool-server
// configuration it is given.
#include <string>
#include <vector>

#include "support/agent_sdk/options.hpp"

namespace rirorer::agent_sdk {

// The arguments after the program: stream-JSON in and out, then each option
// that is set. A turn limit of 0 sets none; a permission callback makes the
// program ask over the control channel ("--permission-prompt-tool stdio").
std::vector<std::string> build_arguments(const ClaudeAgentOptions& options);

// {"mcpServers": {...}}: an in-process server as {"type": "sdk", "name": ...},
// any other as its configuration.
std::string mcp_config_json(const McpServers& servers);

}  // namespace rirorer::agent_sdk
