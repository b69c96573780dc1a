#pragma once
// An in-process tool server: tools that run inside this program and that the
// agent calls through the SDK layer's control channel. The tool-server
// subsystem builds these records; the client answers the agent's tool-server
// messages from them.
#include <functional>
#include <string>
#include <vector>

#include "support/core/json_map.hpp"

namespace rirorer::agent_sdk {

struct SdkMcpTool {
  std::string name;
  std::string description;
  core::Json input_schema = core::Json::object();  // JSON schema of the arguments
  // Takes the call's arguments and returns the tool result:
  // {"content": [{"type": "text", "text": ...}], "isError": true?}. An error
  // it throws becomes a result with isError and the error's text.
  std::function<core::Json(const core::Json& arguments)> handler;
};

struct SdkMcpServer {
  std::string name;
  std::string version = "1.0.0";
  std::vector<SdkMcpTool> tools;
};

// Answers one JSON-RPC message of the agent for `server`: initialize,
// notifications/initialized, tools/list and tools/call; any other method is
// answered with the JSON-RPC "method not found" error.
core::Json handle_mcp_message(const SdkMcpServer& server, const core::Json& message);

}  // namespace rirorer::agent_sdk
