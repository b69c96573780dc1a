#pragma once
// The one design behind the validator tool servers: a server of one tool
// without arguments that runs a check over the work directory the server was
// made for and answers as JSON text.
//
//   the check answers nothing or ""  -> {"valid": true}
//   the check answers a text         -> {"valid": false, "error": <the text>}
//   the check throws                 -> {"valid": false, "error": <its message, marked as unexpected>}
//
// The tool's input schema is the object schema without properties.
//
// The answer is always one text item of a tool result: nothing a check does
// reaches the agent's SDK layer as a failure. Making the server touches no
// file; each call checks the work directory as it is then.
#include <functional>
#include <optional>
#include <string>

#include "support/agent_sdk/options.hpp"

namespace rirorer::mcp::tools {

using WorkdirCheck = std::function<std::optional<std::string>(const std::string& workdir)>;

// The texts that tell one validator server from the other.
struct ValidatorServerTexts {
  std::string server_name;
  std::string tool_name;
  std::string tool_description;
  std::string logger_name;
  std::string call_log;     // followed by the work directory
  std::string failure_log;  // followed by the check's answer
  std::string pass_log;
};

agent_sdk::McpServerConfig create_validator_server(const ValidatorServerTexts& texts, WorkdirCheck check,
                                                   const std::string& workdir);

}  // namespace rirorer::mcp::tools
