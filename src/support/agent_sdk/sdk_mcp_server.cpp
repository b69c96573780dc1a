#include "support/agent_sdk/sdk_mcp_server.hpp"

#include <exception>

namespace rirorer::agent_sdk {

namespace {

using core::Json;

constexpr int kMethodNotFound = -32601;
constexpr const char* kProtocolVersion = "2024-11-05";

Json reply(const Json& id, Json result) {
  Json answer = {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
  return answer;
}

Json error_reply(const Json& id, int code, const std::string& message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

Json text_result(const std::string& text, bool is_error) {
  Json result = {{"content", Json::array({{{"type", "text"}, {"text", text}}})}};
  if (is_error) result["isError"] = true;
  return result;
}

Json list_tools(const SdkMcpServer& server) {
  Json tools = Json::array();
  for (const auto& tool : server.tools)
    tools.push_back({{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.input_schema}});
  return Json{{"tools", std::move(tools)}};
}

Json call_tool(const SdkMcpServer& server, const Json& params) {
  std::string name = params.value("name", "");
  for (const auto& tool : server.tools) {
    if (tool.name != name) continue;
    if (!tool.handler) return text_result("Tool '" + name + "' has no handler", true);
    try {
      return tool.handler(params.value("arguments", Json::object()));
    } catch (const std::exception& e) {
      return text_result(e.what(), true);
    }
  }
  return text_result("Tool '" + name + "' not found", true);
}

}  // namespace

Json handle_mcp_message(const SdkMcpServer& server, const Json& message) {
  Json id = message.value("id", Json());
  std::string method = message.value("method", "");
  if (method == "initialize")
    return reply(id, {{"protocolVersion", kProtocolVersion},
                      {"capabilities", {{"tools", Json::object()}}},
                      {"serverInfo", {{"name", server.name}, {"version", server.version}}}});
  if (method == "notifications/initialized") return Json{{"jsonrpc", "2.0"}, {"result", Json::object()}};
  if (method == "tools/list") return reply(id, list_tools(server));
  if (method == "tools/call") return reply(id, call_tool(server, message.value("params", Json::object())));
  return error_reply(id, kMethodNotFound, "Method '" + method + "' not found");
}

}  // namespace rirorer::agent_sdk
