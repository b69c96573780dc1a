/*
 * Turns one JSON-RPC message into the one JSON value that answers it, for a server record that is
 * only read. A message is first checked for shape, then dispatched on its method name; a tool call
 * also runs through the tool's schema before its handler is called. Failures leave by two ways: a
 * malformed request becomes a JSON-RPC error, while trouble with a named tool becomes an ordinary
 * result marked isError. An exception that escapes both is caught at the entry point and turned
 * into a short answer. The only state kept here is the constant list of protocol versions.
 */
#include "support/mcp/server.hpp"

#include <algorithm>
#include <exception>
#include <optional>

namespace rirorer::mcp {

namespace {

using core::Json;

Json reply(const Json& id, Json result) { return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

// Needs params to be an object, which answer_message checks before dispatching. Asked for
// "2025-03-26" it returns just that; asked for "2023-01-01", a number or nothing, it returns the
// last entry, "2025-11-25".
std::string negotiated_version(const Json& params) {
  const auto& served = served_protocol_versions();
  const auto asked = params.find("protocolVersion");
  if (asked != params.end() && asked->is_string() &&
      std::find(served.begin(), served.end(), asked->get_ref<const std::string&>()) != served.end())
    return asked->get<std::string>();
  return std::string(served.back());
}

Json list_tools(const SdkMcpServer& server) {
  Json tools = Json::array();
  for (const auto& tool : server.tools)
    tools.push_back({{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.input_schema}});
  return Json{{"tools", std::move(tools)}};
}

// The reason the arguments do not fit the tool's schema, or nothing; fills
// in the defaults of arguments not given.
std::optional<std::string> apply_schema(const Json& schema, Json& arguments) {
  // Runs before the defaults are filled in, so an absent argument that is both required and has a
  // default is refused, not filled.
  if (const auto required = schema.find("required"); required != schema.end() && required->is_array()) {
    for (const auto& name : *required)
      if (name.is_string() && !arguments.contains(name.get<std::string>()))
        return "'" + name.get<std::string>() + "' is required";
  }
  // A schema without a "properties" object sets no further rule: the arguments pass unchanged.
  const auto properties = schema.find("properties");
  if (properties == schema.end() || !properties->is_object()) return std::nullopt;
  for (const auto& [name, property] : properties->items()) {
    const auto given = arguments.find(name);
    if (given == arguments.end()) {
      // With a default of 10 for "limit", {} becomes {"limit": 10}. Arguments the schema does not
      // name are left in place.
      if (property.contains("default")) arguments[name] = property["default"];
      continue;
    }
    if (property.value("type", "") == "string" && !given->is_string()) return "'" + name + "' must be a string";
  }
  return std::nullopt;
}

Json call_tool(const SdkMcpServer& server, const Json& id, const Json& params) {
  const auto name = params.find("name");
  if (name == params.end() || !name->is_string()) return error_reply(id, kInvalidParams, "Invalid params: no tool name");
  // A copy, so that defaults can be added while the message stays const. Only an absent
  // "arguments" counts as {}; an explicit null is refused below.
  Json arguments = params.value("arguments", Json::object());
  if (!arguments.is_object()) return error_reply(id, kInvalidParams, "Invalid params: arguments must be an object");
  const std::string& tool_name = name->get_ref<const std::string&>();
  const auto tool = std::find_if(server.tools.begin(), server.tools.end(),
                                 [&](const SdkMcpTool& candidate) { return candidate.name == tool_name; });
  if (tool == server.tools.end()) return reply(id, tool_text_result("Tool '" + tool_name + "' not found", true));
  if (!tool->handler) return reply(id, tool_text_result("Tool '" + tool_name + "' has no handler", true));
  // apply_schema changes arguments in place, so this must come before the handler call.
  if (auto misfit = tool->reads_arguments_as_sent ? std::nullopt : apply_schema(tool->input_schema, arguments))
    return reply(id, tool_text_result("Invalid arguments for tool '" + tool_name + "': " + *misfit, true));
  try {
    return reply(id, tool->handler(arguments));
  } catch (const std::exception& e) {
    return reply(id, tool_text_result(e.what(), true));
  }
}

Json answer_message(const SdkMcpServer& server, const Json& message) {
  if (!message.is_object()) return error_reply(nullptr, kInvalidRequest, "Invalid Request");
  // Null when the message has no id, and the error answers below then carry "id": null.
  const Json id = message.value("id", Json());
  const auto method_field = message.find("method");
  if (method_field == message.end() || !method_field->is_string())
    return error_reply(id, kInvalidRequest, "Invalid Request");
  const std::string& method = method_field->get_ref<const std::string&>();
  const Json params = message.value("params", Json::object());
  // Tested before the check of params, so a notification with misshapen params still gets its
  // empty result.
  if (method.starts_with("notifications/")) {
    // A notification sent with an id is a request all the same: its client
    // waits for that id.
    if (message.contains("id")) return reply(id, Json::object());
    return Json{{"jsonrpc", "2.0"}, {"result", Json::object()}};
  }
  if (!params.is_object()) return error_reply(id, kInvalidParams, "Invalid params: params must be an object");
  if (method == "initialize")
    return reply(id, {{"protocolVersion", negotiated_version(params)},
                      {"capabilities", {{"tools", Json::object()}}},
                      {"serverInfo", {{"name", server.name}, {"version", server.version}}}});
  if (method == "ping") return reply(id, Json::object());
  if (method == "tools/list") return reply(id, list_tools(server));
  if (method == "tools/call") return call_tool(server, id, params);
  return error_reply(id, kMethodNotFound, "Method '" + method + "' not found");
}

}  // namespace

const std::vector<std::string_view>& served_protocol_versions() {
  // The order matters: negotiated_version and the client's initialize both take back() as the
  // newest.
  static const std::vector<std::string_view> versions = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};
  return versions;
}

Json tool_text_result(std::string text, bool is_error) {
  Json result = {{"content", Json::array({{{"type", "text"}, {"text", std::move(text)}}})}};
  // Set only on failure; a success leaves the key out.
  if (is_error) result["isError"] = true;
  return result;
}

Json error_reply(const Json& id, int code, std::string message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::move(message)}}}};
}

Json handle_mcp_message(const SdkMcpServer& server, const Json& message) {
  try {
    return answer_message(server, message);
  } catch (const std::exception& e) {
    return failed_answer(message, e.what());
  }
}

Json failed_answer(const Json& message, const std::string& reason) {
  // value() throws on anything but an object, and answer_line passes null here when a line could
  // not be parsed.
  const Json id = message.is_object() ? message.value("id", Json()) : Json();
  const auto method = message.is_object() ? message.find("method") : message.end();
  if (method != message.end() && *method == "tools/call")
    return reply(id, tool_text_result("The answer could not be built: " + reason, true));
  Json answer = error_reply(id, kInternalError, "Internal error");
  answer["error"]["data"] = reason;
  return answer;
}

}  // namespace rirorer::mcp
