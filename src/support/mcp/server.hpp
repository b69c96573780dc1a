#pragma once
// A tool server of the Model Context Protocol: its tools and the answer to
// each JSON-RPC message a client sends it. Two roads serve the same records:
// the agent SDK's control channel, which hands every message over and
// expects an answer to each (handle_mcp_message), and a program's standard
// input and output, one message per line (support/mcp/stdio_server.hpp).
//
// Wire form of a tool call's result:
//   a handler's tool result      -> as it stands ({"content": [...], "isError"?})
//   tool_text_result(text)       -> {"content": [{"type": "text", "text": text}]}
//   a handler's thrown error     -> {"content": [<one text item: its message>], "isError": true}
//
// Building an answer, or writing it out, may fail as well (memory running
// short for a large one): that fails the one message (failed_answer), and
// the server goes on.
//   a tools/call                 -> a failed tool call naming the reason
//   any other request            -> kInternalError, the reason in "data"
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/core/json_map.hpp"

namespace rirorer::mcp {

struct SdkMcpTool {
  std::string name;
  std::string description;
  // JSON schema of the arguments. Its "required" names must be given, a
  // property typed "string" takes only a string, and a property's "default"
  // fills an argument that is not given: the handler sees the arguments
  // after these rules, unless it reads them as sent.
  core::Json input_schema = core::Json::object();
  // Takes the call's arguments and returns the tool result (see above).
  std::function<core::Json(const core::Json& arguments)> handler;
  // The handler takes the arguments exactly as the client sent them and
  // answers missing or misfit ones itself (the schema is then shown to the
  // client only).
  bool reads_arguments_as_sent = false;
};

struct SdkMcpServer {
  std::string name;
  std::string version = "1.0.0";
  std::vector<SdkMcpTool> tools;
};

// The protocol versions served, oldest first; initialize answers the
// client's own when it is one of them, else the newest.
const std::vector<std::string_view>& served_protocol_versions();

// JSON-RPC error codes the servers answer with.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

// Answers one JSON-RPC request for `server`: initialize, ping, tools/list and
// tools/call; a notification gets an empty result (the control channel
// answers every message), with the message's id when it has one. A message
// that is no request object is answered with kInvalidRequest, params that are
// no object (or a call without a tool name) with kInvalidParams, any other
// method with kMethodNotFound; an answer that cannot be built, with
// failed_answer.
core::Json handle_mcp_message(const SdkMcpServer& server, const core::Json& message);

// The short answer that fails `message` when its own could not be built or
// written out, `reason` saying why (see above); with the message's id.
core::Json failed_answer(const core::Json& message, const std::string& reason);

// A tool result holding one text item.
core::Json tool_text_result(std::string text, bool is_error = false);

// A JSON-RPC error answer; `id` null when the request's could not be read.
core::Json error_reply(const core::Json& id, int code, std::string message);

}  // namespace rirorer::mcp
