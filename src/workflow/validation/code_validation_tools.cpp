#include "workflow/validation/code_validation_tools.hpp"

#include <utility>

#include "support/logging/file_logger.hpp"

namespace rirorer::services::claudecode {
namespace {

constexpr logging::FileLogger<"rirorer.services.claudecode.code_validation_tools"> code_validation_tools_logger{};

}  // namespace

DevContainerTools::DevContainerTools(std::function<agent_sdk::McpServerConfig()> make_server)
    : make_server_(std::move(make_server)) {}

std::vector<std::string> DevContainerTools::allowed_tools() const {
  return {"mcp__dev_container__run_in_repo", "mcp__dev_container__kill_repo_run",
          "mcp__dev_container__wait_for_repo_run"};
}

agent_sdk::McpServers DevContainerTools::mcp_servers() const {
  code_validation_tools_logger().debug_ui("Providing dev_container MCP server");
  agent_sdk::McpServers servers;
  servers.emplace_back(DEV_CONTAINER_SERVER, make_server_());
  return servers;
}

}  // namespace rirorer::services::claudecode
