/*
 * Returns the constructor's tool names and servers by value, so a caller that edits the returned
 * list of names does not change what later calls get.
 */
#include "testing/fakes/services/claudecode/fake_code_validation_tools.hpp"

#include <utility>

namespace rirorer::testing {

FakeCodeValidationTools::FakeCodeValidationTools(std::vector<std::string> allowed_tools, agent_sdk::McpServers servers)
    : allowed_tools_(std::move(allowed_tools)), servers_(std::move(servers)) {}

std::vector<std::string> FakeCodeValidationTools::allowed_tools() const { return allowed_tools_; }

agent_sdk::McpServers FakeCodeValidationTools::mcp_servers() const { return servers_; }

}  // namespace rirorer::testing
