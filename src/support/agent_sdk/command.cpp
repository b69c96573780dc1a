/*
 * Turns client options into the argument list for the agent program. build_arguments puts the
 * output format first and the input format last, with flag and value pairs between them for the
 * options that are set. Tool servers pass through mcp_config_json, which packs them into a single
 * JSON argument.
 */
#include "support/agent_sdk/command.hpp"

namespace rirorer::agent_sdk {

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

void add(std::vector<std::string>& args, const char* flag, const std::string& value) {
  args.emplace_back(flag);
  args.push_back(value);
}

}  // namespace

std::string mcp_config_json(const McpServers& servers) {
  core::Json config = core::Json::object();
  for (const auto& [name, server] : servers) {
    // A server held as a pointer lives in this process, so only its name is announced. A repeated
    // name replaces the earlier entry.
    if (std::holds_alternative<core::Json>(server))
      config[name] = std::get<core::Json>(server);
    else
      config[name] = {{"type", "sdk"}, {"name", name}};
  }
  return core::Json{{"mcpServers", config}}.dump();
}

std::vector<std::string> build_arguments(const ClaudeAgentOptions& options) {
  std::vector<std::string> args = {"--output-format", "stream-json", "--verbose"};
  // Without a system prompt of its own the program is given an empty one,
  // as the published SDKs do.
  add(args, "--system-prompt", options.system_prompt.value_or(""));
  if (!options.allowed_tools.empty()) add(args, "--allowedTools", joined(options.allowed_tools));
  // A negative limit is dropped just like 0.
  if (options.max_turns && *options.max_turns > 0) add(args, "--max-turns", std::to_string(*options.max_turns));
  if (!options.disallowed_tools.empty()) add(args, "--disallowedTools", joined(options.disallowed_tools));
  if (options.model) add(args, "--model", *options.model);
  if (options.can_use_tool) add(args, "--permission-prompt-tool", "stdio");
  if (options.permission_mode) add(args, "--permission-mode", *options.permission_mode);
  if (!options.mcp_servers.empty()) add(args, "--mcp-config", mcp_config_json(options.mcp_servers));
  // Tested for presence, not emptiness: a list that is set but empty still passes the flag, with
  // "" as its value, while an empty tool list above passes no flag.
  if (options.setting_sources) add(args, "--setting-sources", joined(*options.setting_sources));
  for (const auto& plugin : options.plugins) {
    auto type = plugin.find("type");
    auto path = plugin.find("path");
    // An entry of another type, or without a path, is skipped silently.
    if (type != plugin.end() && type->second == "local" && path != plugin.end()) add(args, "--plugin-dir", path->second);
  }
  if (options.thinking) add(args, "--thinking", options.thinking->type);
  if (options.effort) add(args, "--effort", *options.effort);
  add(args, "--input-format", "stream-json");
  return args;
}

}  // namespace rirorer::agent_sdk
