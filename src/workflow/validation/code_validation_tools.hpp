#pragma once
// What a task's code-validation strategy adds to every agent run that may
// change files: more allowed tool names and more tool servers. The driver's
// tools provider asks it before each such run; the static-analysis strategy
// (also the provider's default) adds nothing, the dev-container strategy
// adds its "dev_container" server and three of its tools.
//
// | tools               | allowed_tools()                          | mcp_servers()                       |
// |---------------------|------------------------------------------|-------------------------------------|
// | StaticAnalysisTools | none                                     | none                                |
// | DevContainerTools   | "mcp__dev_container__run_in_repo",       | "dev_container": a new server from  |
// |                     | "mcp__dev_container__kill_repo_run",     | the maker, after a debug_ui line    |
// |                     | "mcp__dev_container__wait_for_repo_run"  | naming the server                   |
//
// The server's fourth tool, rebuild_repo, is never allowed. Tool names
// follow the agent's rule "mcp__" + server key + "__" + tool name, so the
// keys of mcp_servers() and the names of allowed_tools() must agree. Every
// call returns a new list or map; an error of the maker passes unchanged.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/agent_sdk/options.hpp"

namespace rirorer::services::devcontainer {
class DevContainerManager;
}  // namespace rirorer::services::devcontainer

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

// The key of the dev-container tool server, which the allowed names repeat.
inline constexpr const char* DEV_CONTAINER_SERVER = "dev_container";

// Makes the in-process "dev_container" tool server over a task's
// dev-container manager. The tool servers own that factory; the command line
// hands it down, so neither this driver nor the graph assembly names them.
struct DevContainerServerMaker {
  std::function<agent_sdk::McpServerConfig(std::shared_ptr<devcontainer::DevContainerManager> manager)> make;
};

class DevContainerTools : public CodeValidationTools {
 public:
  // `make_server` is bound to the task's one dev-container manager, which
  // every server it makes works on; the tools never start, stop or clean up
  // that manager themselves.
  explicit DevContainerTools(std::function<agent_sdk::McpServerConfig()> make_server);

  std::vector<std::string> allowed_tools() const override;
  agent_sdk::McpServers mcp_servers() const override;

 private:
  std::function<agent_sdk::McpServerConfig()> make_server_;
};

}  // namespace rirorer::services::claudecode
