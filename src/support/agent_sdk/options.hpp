#pragma once
// The options of one agent client: what the agent program is started with
// and the callbacks that answer its requests while it runs.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/mcp/server.hpp"
#include "support/core/json_map.hpp"

namespace rirorer::agent_sdk {

// --- tool permission ---------------------------------------------------------

struct ToolPermissionContext {
  core::Json suggestions;  // the agent's permission suggestions, as sent (null when none)
};
struct PermissionResultAllow {
  std::optional<core::Json> updated_input;  // the tool runs with this input; the original when unset
};
struct PermissionResultDeny {
  std::string message;  // handed to the model
  bool interrupt = false;
};
using PermissionResult = std::variant<PermissionResultAllow, PermissionResultDeny>;
// Asked before a tool runs that the agent would otherwise ask the user about.
using CanUseTool = std::function<PermissionResult(const std::string& tool_name, const core::Json& input,
                                                  const ToolPermissionContext& context)>;

// --- hooks -----------------------------------------------------------------

struct HookContext {};
// Takes the hook's input record ("hook_event_name", "tool_name", "tool_input",
// ...), the tool-use id and a context; returns the hook's output record ({}
// to let the tool go on).
using HookCallback = std::function<core::Json(const core::Json& input, const std::optional<std::string>& tool_use_id,
                                              const HookContext& context)>;
// The pre-tool-use hook's answer that refuses the tool and shows `reason`
// to the model.
inline core::Json pre_tool_use_deny(const std::string& reason) {
  return {{"hookSpecificOutput",
           {{"hookEventName", "PreToolUse"}, {"permissionDecision", "deny"}, {"permissionDecisionReason", reason}}}};
}
struct HookMatcher {
  std::optional<std::string> matcher;  // a tool name (pattern); every tool when unset
  std::vector<HookCallback> hooks;
};

struct ThinkingConfigAdaptive {
  std::string type = "adaptive";
};

// --- tool servers ------------------------------------------------------------

// An in-process server, or the configuration of one the agent starts itself
// (for example {"type": "stdio", "command": "npx", "args": [...]}).
using McpServerConfig = std::variant<std::shared_ptr<const mcp::SdkMcpServer>, core::Json>;
// In the order given, which is the order the agent sees.
using McpServers = std::vector<std::pair<std::string, McpServerConfig>>;

struct ClaudeAgentOptions {
  std::vector<std::string> allowed_tools;
  std::optional<std::string> system_prompt;
  McpServers mcp_servers;
  std::optional<std::string> permission_mode;
  std::optional<int> max_turns;
  std::vector<std::string> disallowed_tools;
  std::optional<std::string> model;
  std::optional<std::string> cwd;
  std::optional<std::vector<std::string>> setting_sources;
  CanUseTool can_use_tool;
  std::map<std::string, std::vector<HookMatcher>> hooks;  // by event name ("PreToolUse")
  // The longest line of output accepted from the agent program, in bytes.
  std::optional<std::size_t> max_buffer_size;
  std::optional<ThinkingConfigAdaptive> thinking;
  std::optional<std::string> effort;
  // Variables set for the agent program on top of this program's
  // environment, or its whole environment when inherit_env is false.
  std::map<std::string, std::string> env;
  bool inherit_env = true;
  std::vector<std::map<std::string, std::string>> plugins;  // {"type": "local", "path": ...}
  // Called with each line the agent program writes to its error output
  // (on the output reader's thread).
  std::function<void(const std::string& line)> stderr_callback;
  // Given to the agent program alone, never set on this program.
  std::optional<mode_t> file_mode_mask;
  // The agent program; "claude", looked up on the child's PATH, when unset.
  std::optional<std::string> cli_path;
};

}  // namespace rirorer::agent_sdk
