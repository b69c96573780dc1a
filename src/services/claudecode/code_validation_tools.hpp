#pragma once
// What a task's code-validation strategy adds to every agent run that may
// change files: more allowed tool names and more tool servers. The driver's
// tools provider asks it before each such run; the static-analysis strategy
// (also the provider's default) adds nothing, the dev-container strategy
// adds its "dev_container" server and three of its tools.
//
// Tool names follow the agent's rule "mcp__" + server key + "__" + tool
// name, so the keys of mcp_servers() and the names of allowed_tools() must
// agree. Every call returns a new list or map.
#include <string>
#include <vector>

#include "support/agent_sdk/options.hpp"

namespace rirorer::services::claudecode {

class CodeValidationTools {
 public:
  virtual ~CodeValidationTools() = default;
  virtual std::vector<std::string> allowed_tools() const = 0;
  virtual agent_sdk::McpServers mcp_servers() const = 0;
};

class StaticAnalysisTools : public CodeValidationTools {
 public:
  std::vector<std::string> allowed_tools() const override { return {}; }
  agent_sdk::McpServers mcp_servers() const override { return {}; }
};

}  // namespace rirorer::services::claudecode
