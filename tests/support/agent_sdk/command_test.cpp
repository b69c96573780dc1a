/*
 * Pins the exact argument list that build_arguments derives from a ClaudeAgentOptions value.
 * ElementsAre compares number, order and text, so a flag that is added, moved or reworded fails
 * here. One test takes default options, one sets many at once, and one covers a limit of zero.
 */
#include "support/agent_sdk/command.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace rirorer::agent_sdk {
namespace {

using ::testing::ElementsAre;

TEST(BuildArgumentsTest, BareOptionsStreamJsonWithAnEmptySystemPrompt) {
  EXPECT_THAT(build_arguments(ClaudeAgentOptions{}),
              ElementsAre("--output-format", "stream-json", "--verbose", "--system-prompt", "", "--input-format",
                          "stream-json"));
}

TEST(BuildArgumentsTest, EveryOptionInItsPlace) {
  ClaudeAgentOptions o;
  o.system_prompt = "be brief";
  o.allowed_tools = {"Read", "Write"};
  o.max_turns = 7;
  o.disallowed_tools = {"Bash(git push:*)"};
  o.model = "claude-sonnet-5";
  o.can_use_tool = [](const auto&, const auto&, const auto&) -> PermissionResult { return PermissionResultAllow{}; };
  o.permission_mode = "acceptEdits";
  // An in-process server shows up in the expected config as type and name alone, while the Json
  // entry beside it is passed through with its own fields.
  auto server = std::make_shared<const mcp::SdkMcpServer>(mcp::SdkMcpServer{"v", "1.0.0", {}});
  o.mcp_servers = {{"v", server}, {"seq", core::Json{{"type", "stdio"}, {"command", "npx"}}}};
  o.setting_sources = std::vector<std::string>{"project"};
  o.plugins = {{{"type", "local"}, {"path", "/p"}}};
  o.thinking = ThinkingConfigAdaptive{};
  o.effort = "high";
  // The config is compared as text, so order counts: "v" stays before "seq" and "type" before
  // "command", as assigned, not alphabetically.
  EXPECT_THAT(build_arguments(o),
              ElementsAre("--output-format", "stream-json", "--verbose", "--system-prompt", "be brief",
                          "--allowedTools", "Read,Write", "--max-turns", "7", "--disallowedTools", "Bash(git push:*)",
                          "--model", "claude-sonnet-5", "--permission-prompt-tool", "stdio", "--permission-mode",
                          "acceptEdits", "--mcp-config",
                          R"({"mcpServers":{"v":{"type":"sdk","name":"v"},"seq":{"type":"stdio","command":"npx"}}})",
                          "--setting-sources", "project", "--plugin-dir", "/p", "--thinking", "adaptive", "--effort",
                          "high", "--input-format", "stream-json"));
}

// Zero counts as unset here, so the flag must be absent, not present with "0".
TEST(BuildArgumentsTest, ATurnLimitOfZeroSetsNone) {
  ClaudeAgentOptions o;
  o.max_turns = 0;
  auto args = build_arguments(o);
  EXPECT_EQ(std::count(args.begin(), args.end(), "--max-turns"), 0);
}

}  // namespace
}  // namespace rirorer::agent_sdk
