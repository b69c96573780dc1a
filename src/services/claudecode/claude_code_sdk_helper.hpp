#pragma once
// One query to the coding agent: the prompt sent over up to 5 client
// connections per call, and up to 3 calls, each from zero, when a call's
// connections all time out.
//
//   returns the response of the first connection whose reading ends
//   normally (with what earlier connections of that call gathered), or a
//   failure response (success false, error):
//     agent program missing        says so, with the npm command that installs it
//     agent program failed         names the exit code and the program's error
//     undecodable output           names the parse failure
//     argument list too long       the system's text for it (no retry)
//     the same other error 5 times names that error as unexpected
//     15 time-outs                 names the 3 retries spent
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
  bool inherit_env = true;  // false: env is the agent program's whole environment
  std::optional<std::string> model_type;  // "OPUS", "SONNET", "HAIKU"
  std::vector<agent_sdk::HookMatcher> pre_tool_use_hooks;  // after the git hook
};

// A request that may change files (see fix_bug). Absent or empty means not
// given.
struct FixBugArgs {
  data::Prompt prompt;  // empty name and content when not given
  std::optional<std::string> workdir;  // the agent's folder; its .pelverin is writable
  std::optional<std::vector<std::string>> project_paths;  // repositories whose agent folders are protected
  // Projects whose "pelverin" folder the agent may change.
  std::optional<std::vector<std::string>> pelverin_changes_allowed_paths;
  bool auto_accept_edits = false;  // true: permission mode "acceptEdits"
  std::optional<std::string> container_name;
  // The only files the agent may edit outside the allowed folders.
  std::optional<std::vector<std::string>> allowed_files_to_edit;
  // Files the agent may write although a blocked folder holds them (the
  // policy's admitted files); empty for every run but the detection of run
  // instructions, whose result file lies in the protected agent folder.
  std::vector<std::string> admitted_files;
  TimeoutConfig timeout_config = DEFAULT_TIMEOUT_CONFIG;
  agent_sdk::McpServers custom_mcp_servers;
  std::optional<std::vector<std::string>> allowed_tools;
  std::optional<std::string> model_type;
};

class ClaudeCodeSdkHelper {
 public:
  // `stop`: production passes the process registry's exit token.
  ClaudeCodeSdkHelper(agent_sdk::AgentClientFactory& clients, core::Clock& clock, core::Sleeper& sleeper,
                      std::stop_token stop);

  ClaudeResponse query(const data::Prompt& prompt, const QueryArgs& args = {});

  // One run that may read and change code under the file-edit policy
  // (permission_handler.hpp): the admitted files, allowed folders
  // <workdir>/.pelverin and <allowed project>/pelverin, blocked folders from
  // utils::get_blocked_folders_for_project_paths, the policy both as the
  // permission callback and as pre-tool-use hooks, the environment of
  // detail/agent_environment.hpp as the agent's whole environment, and the
  // skills plugin. Errors of that preparation are raised; the query's
  // response is returned unchanged.
  ClaudeResponse fix_bug(const FixBugArgs& args = {});

  // A read-only question: the prompt behind a fixed request to answer it,
  // named "Ask Prompt"; the Read tool allowed, the Write, Edit, MultiEdit,
  // NotebookEdit and Bash tools disallowed; no permission mode, callback,
  // tool servers or plugins. The agent's whole environment is this
  // program's without the worker's credentials
  // (utils::environment_without_credentials), with no additions.
  ClaudeResponse ask_prompt(const std::string& prompt = "",
                            const std::optional<std::string>& project_path = std::nullopt,
                            const TimeoutConfig& timeout_config = DEFAULT_TIMEOUT_CONFIG,
                            const std::optional<std::string>& model_type = std::nullopt);

 private:
  ClaudeResponse inner_query(const data::Prompt& prompt, const QueryArgs& args);

  agent_sdk::AgentClientFactory& clients_;
  core::Clock& clock_;
  core::Sleeper& sleeper_;
  std::stop_token stop_;
};

}  // namespace rirorer::services::claudecode
