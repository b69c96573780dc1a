#pragma once
// One query to the coding agent: the prompt sent over up to 5 client
// connections per call, and up to 3 calls, each from zero, when a call's
// connections all time out.
//
//   returns the response of the first connection whose reading ends
//   normally (with what earlier connections of that call gathered), or a
//   failure response (success false, error):
//     agent program missing        "Claude Code CLI not found. Please install
//                                   with: npm install -g @anthropic-ai/claude-code"
//     agent program failed         "Claude Code process failed with exit code N: ..."
//     undecodable output           "Failed to parse Claude Code response: ..."
//     "Argument list too long"     the argument-list text (no retry)
//     the same other error 5 times "Unexpected error: ..."
//     15 time-outs                 "Failed to query Claude Code after 3 retries."
//   throws errors of the preparation (options, contexts), and
//   agent_sdk::StopRequested when the stop is requested: the agent program
//   is ended at once and the stop passes unclassified.
//
// All waits and pauses run on the injected clock and sleeper.
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "data/prompt.hpp"
#include "services/claudecode/claude_response.hpp"
#include "services/claudecode/timeout_config.hpp"
#include "support/agent_sdk/agent_client.hpp"
#include "support/core/clock.hpp"

namespace rirorer::services::claudecode {

// Everything of a query besides its prompt; absent or empty means not given.
struct QueryArgs {
  std::optional<std::string> path;  // the agent's working folder
  std::optional<std::string> system_prompt;
  std::optional<std::vector<std::string>> allowed_tools;
  std::optional<std::vector<std::string>> disallowed_tools;  // merged with the git deny rules
  std::optional<std::string> permission_mode;
  agent_sdk::McpServers custom_mcp_servers;
  std::optional<std::string> container_name;  // shell commands run in this docker container
  agent_sdk::CanUseTool permission_handler;
  TimeoutConfig timeout_config = DEFAULT_TIMEOUT_CONFIG;
  std::vector<std::map<std::string, std::string>> plugins;
  std::map<std::string, std::string> env;
  std::optional<std::string> model_type;  // "OPUS", "SONNET", "HAIKU"
};

class ClaudeCodeSdkHelper {
 public:
  // `stop`: production passes the process registry's exit token.
  ClaudeCodeSdkHelper(agent_sdk::AgentClientFactory& clients, core::Clock& clock, core::Sleeper& sleeper,
                      std::stop_token stop);

  ClaudeResponse query(const data::Prompt& prompt, const QueryArgs& args = {});

 private:
  ClaudeResponse inner_query(const data::Prompt& prompt, const QueryArgs& args);

  agent_sdk::AgentClientFactory& clients_;
  core::Clock& clock_;
  core::Sleeper& sleeper_;
  std::stop_token stop_;
};

}  // namespace rirorer::services::claudecode
