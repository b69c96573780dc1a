#pragma once
// The tool servers and allowed tool names of each agent run that may change
// files: a fixed base plus what the task's code-validation tools add.
//
//   create_mcp_servers(workdir)   base servers in order, then the tools
//                                 object's: "pr_comments_validator",
//                                 "documentation_validator" (each only when
//                                 its factory is given), "sequential-thinking"
//                                 (a stdio server started from the installed
//                                 program); InvalidValueError naming the
//                                 base keys the tools object uses, if any
//   get_allowed_tools(prompt)     ALLOWED_TOOLS, then the tools object's names
//                                 (repeats kept), without the names the prompt
//                                 is denied ("IMPLEMENT_PROMPT": run_in_repo
//                                 and kill_repo_run of "dev_container")
//
// Every call builds new maps and lists; nothing is shared between runs.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/validation/code_validation_tools.hpp"
#include "support/agent_sdk/options.hpp"

namespace rirorer::services::claudecode {

// The sequential-thinking tool server, pinned: scripts/install-deps.sh
// installs exactly this package beside the agent program, and runs start its
// program from there (found on PATH), never a download at task time.
inline constexpr std::string_view SEQUENTIAL_THINKING_SERVER_PACKAGE =
    "@modelcontextprotocol/server-sequential-thinking@2026.8.31";
inline constexpr std::string_view SEQUENTIAL_THINKING_PROGRAM = "mcp-server-sequential-thinking";

// The 13 names every such run may use: the agent's built-in tools, then the
// one tool of each base server.
extern const std::vector<std::string> ALLOWED_TOOLS;

// Makes an in-process server bound to a work directory.
using WorkdirServerFactory = std::function<agent_sdk::McpServerConfig(const std::string& workdir)>;

// The validators' servers are made by the tool-server subsystem; an empty
// factory leaves that server out.
struct BaseServerFactories {
  WorkdirServerFactory pr_comments_validator;
  WorkdirServerFactory documentation_validator;
};

class AgentToolsProvider {
 public:
  // No tools object: StaticAnalysisTools.
  explicit AgentToolsProvider(std::shared_ptr<const CodeValidationTools> tools = nullptr,
                              BaseServerFactories base_servers = {});

  agent_sdk::McpServers create_mcp_servers(const std::string& workdir) const;
  std::vector<std::string> get_allowed_tools(const std::optional<std::string>& prompt_name = std::nullopt) const;
  // The code-validation tools (never null), for a provider over the same tools.
  const std::shared_ptr<const CodeValidationTools>& tools() const { return tools_; }

 private:
  std::shared_ptr<const CodeValidationTools> tools_;
  BaseServerFactories base_servers_;
};

// {"type": "stdio", "command": <the installed server program, or its bare
// name when PATH has none>, "args": []}, new on every call.
core::Json sequential_thinking_server();

}  // namespace rirorer::services::claudecode
