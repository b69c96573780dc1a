#pragma once
// The one shared fake of services::claudecode::CodeValidationTools: the
// allowed tool names and the tool servers a test gives, handed out as new
// copies on every call.
//
//   auto tools = std::make_shared<testing::FakeCodeValidationTools>(
//       std::vector<std::string>{"mcp__dev_container__run_in_repo"},
//       agent_sdk::McpServers{{"dev_container", mcp::tools::create_dev_container_server(manager)}});
//   services::claudecode::AgentToolsProvider provider(tools);
#include <string>
#include <vector>

#include "workflow/validation/code_validation_tools.hpp"

namespace rirorer::testing {

class FakeCodeValidationTools : public services::claudecode::CodeValidationTools {
 public:
  FakeCodeValidationTools(std::vector<std::string> allowed_tools, agent_sdk::McpServers servers);

  std::vector<std::string> allowed_tools() const override;
  agent_sdk::McpServers mcp_servers() const override;

 private:
  std::vector<std::string> allowed_tools_;
  agent_sdk::McpServers servers_;
};

}  // namespace rirorer::testing
