#pragma once
// Private to the coding-agent driver (tests may include it): the options
// record of one agent run, and the sink of the agent program's error output.
//
// build_options sets what every run gets whatever its caller: settings from
// the project only, adaptive thinking, the Bash hook that refuses
// state-changing git commands (the caller's own pre-tool-use matchers after
// it), the git deny rules ahead of the caller's disallowed tools, the output
// buffer limit and the error-output sink. The
// other fields are set only when given (present and not empty; a turn
// limit when present, 0 included).
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/agent_sdk/options.hpp"

namespace rirorer::services::claudecode {

// The longest line of agent output accepted: 10 MiB.
inline constexpr std::size_t DEFAULT_MAX_BUFFER_SIZE = 10 * 1024 * 1024;

namespace detail {

struct BuildOptionsArgs {
  std::optional<std::string> path;
  std::optional<std::string> system_prompt;
  std::optional<int> max_turns;
  std::optional<std::vector<std::string>> allowed_tools;
  std::optional<std::vector<std::string>> disallowed_tools;
  std::optional<std::string> permission_mode;
  agent_sdk::McpServers custom_mcp_servers;
  std::optional<std::string> model;
  agent_sdk::CanUseTool permission_handler;
  std::optional<std::size_t> max_buffer_size = DEFAULT_MAX_BUFFER_SIZE;
  std::vector<std::map<std::string, std::string>> plugins;
  std::map<std::string, std::string> env;
  bool inherit_env = true;  // false: env is the agent program's whole environment
  std::optional<std::string> effort;
  // Pre-tool-use matchers that follow the git hook.
  std::vector<agent_sdk::HookMatcher> pre_tool_use_hooks;
};

agent_sdk::ClaudeAgentOptions build_options(const BuildOptionsArgs& args = {});

// Writes one line of the agent program's error output to the debug log.
void cli_stderr_callback(const std::string& message);

}  // namespace detail
}  // namespace rirorer::services::claudecode
