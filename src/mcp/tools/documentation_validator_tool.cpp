#include "mcp/tools/documentation_validator_tool.hpp"

#include "mcp/tools/validator_tool_server.hpp"
#include "workflow/node_action/repo/documentation_helper.hpp"

namespace rirorer::mcp::tools {

agent_sdk::McpServerConfig create_documentation_validator_server(const std::string& workdir) {
  static const ValidatorServerTexts texts{
      .server_name = "documentation_validator",
      .tool_name = "validate_documentation_files",
      .tool_description = "Validates that every folder should have at least a README file.",
      .logger_name = "rirorer.mcp.tools.documentation_validator_tool",
      .call_log = "validate_documentation_files called with workdir: ",
      .failure_log = "Documentation validation failed: ",
      .pass_log = "Documentation validation passed",
  };
  return create_validator_server(texts, workflow::node_action::validate_documentation, workdir);
}

}  // namespace rirorer::mcp::tools
