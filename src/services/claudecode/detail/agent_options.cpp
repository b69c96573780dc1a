/*
 * Translates the driver's arguments into the options record of one run. Optional values are copied
 * only when they carry something, so the record's own defaults stand otherwise, while the git
 * restrictions are put in place on every call.
 */
#include "services/claudecode/detail/agent_options.hpp"

#include "services/claudecode/git_command_policy.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::services::claudecode::detail {

namespace {

constexpr logging::FileLogger<"rirorer.services.claudecode.claude_code_sdk_helper"> agent_options_logger{};

// An empty list counts as absent, so a caller cannot use one to say that no tools are allowed.
bool given(const std::optional<std::vector<std::string>>& list) { return list && !list->empty(); }

}  // namespace

agent_sdk::ClaudeAgentOptions build_options(const BuildOptionsArgs& args) {
  agent_sdk::ClaudeAgentOptions options;
  options.setting_sources = std::vector<std::string>{"project"};
  if (core::has_text(args.path)) options.cwd = args.path;
  if (core::has_text(args.system_prompt)) options.system_prompt = args.system_prompt;
  // Copied without a check: an absent limit stays absent, and 0 is passed on as 0.
  options.max_turns = args.max_turns;
  if (given(args.allowed_tools)) options.allowed_tools = *args.allowed_tools;
  // Runs even without a caller's list; value_or supplies an empty one, so the git deny rules are
  // still set.
  options.disallowed_tools = merge_git_disallowed_tools(args.disallowed_tools.value_or(std::vector<std::string>{}));
  if (core::has_text(args.permission_mode)) options.permission_mode = args.permission_mode;
  if (!args.custom_mcp_servers.empty()) options.mcp_servers = args.custom_mcp_servers;
  if (core::has_text(args.model)) options.model = args.model;
  if (!args.plugins.empty()) {
    options.plugins = args.plugins;
    agent_options_logger().debug("Added {} plugin(s) to options", args.plugins.size());
  }
  if (args.permission_handler) options.can_use_tool = args.permission_handler;
  options.max_buffer_size = args.max_buffer_size;
  options.thinking = agent_sdk::ThinkingConfigAdaptive{};
  if (core::has_text(args.effort)) options.effort = args.effort;
  if (!args.env.empty()) {
    options.env = args.env;
    options.inherit_env = args.inherit_env;
  }
  auto& pre_tool_use = options.hooks["PreToolUse"];
  // The assignment puts the git hook first and the insert appends the caller's matchers. Assigning
  // after the insert would drop them.
  pre_tool_use = {agent_sdk::HookMatcher{"Bash", {&deny_mutating_git_bash_hook}}};
  pre_tool_use.insert(pre_tool_use.end(), args.pre_tool_use_hooks.begin(), args.pre_tool_use_hooks.end());
  options.stderr_callback = &cli_stderr_callback;
  return options;
}

// The message is passed as an argument, not as the format, so braces in the agent's output are not
// read as placeholders.
void cli_stderr_callback(const std::string& message) { agent_options_logger().debug("[Claude Agent SDK] {}", message); }

}  // namespace rirorer::services::claudecode::detail
