#include "support/chat/anthropic_chat.hpp"

#include <map>
#include <utility>

#include "support/core/json_parse.hpp"

namespace rirorer::chat {

using Json = core::Json;

namespace {

// The answer's length limit the API requires on every request.
constexpr int kMaxTokens = 4096;

Json assistant_content(const Message& message) {
  Json content = Json::array();
  if (!message.content.empty()) content.push_back({{"type", "text"}, {"text", message.content}});
  for (const auto& call : message.tool_calls)
    content.push_back({{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", call.args}});
  return content;
}

// The API takes system text apart from the turns, and tool results as user
// turns; consecutive tool results share one user turn.
void add_turns(const std::vector<Message>& messages, Json& body) {
  std::string system;
  Json turns = Json::array();
  for (const auto& message : messages) {
    switch (message.role) {
      case Role::System: system += (system.empty() ? "" : "\n\n") + message.content; break;
      case Role::Human: turns.push_back({{"role", "user"}, {"content", message.content}}); break;
      case Role::AI: turns.push_back({{"role", "assistant"}, {"content", assistant_content(message)}}); break;
      case Role::Tool: {
        Json result = {{"type", "tool_result"}, {"tool_use_id", message.tool_call_id}, {"content", message.content}};
        if (!turns.empty() && turns.back()["role"] == "user" && turns.back()["content"].is_array())
          turns.back()["content"].push_back(result);
        else
          turns.push_back({{"role", "user"}, {"content", Json::array({result})}});
        break;
      }
      case Role::Remove: break;  // a marker never gets here (ChatModel::generate refuses it)
    }
  }
  if (!system.empty()) body["system"] = system;
  body["messages"] = turns;
}

std::string tool_name_of(const Json& schema) { return schema.value("title", std::string("output")); }

}  // namespace

ChatAnthropic::ChatAnthropic(std::shared_ptr<http::HttpClient> http, ChatModelOptions options,
                             std::vector<ToolSpec> tools)
    : ProviderChatModel(std::move(http), std::move(options), std::move(tools),
                        {"ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL", "https://api.anthropic.com"}) {}

http::Request ChatAnthropic::build_request(const std::vector<Message>& messages, const CallShape& shape) const {
  Json body = {{"model", options_.model}, {"max_tokens", kMaxTokens}};
  add_turns(messages, body);
  if (options_.streaming) body["stream"] = true;
  if (options_.stop) body["stop_sequences"] = *options_.stop;
  if (options_.temperature) body["temperature"] = *options_.temperature;
  Json tools = Json::array();
  for (const auto& tool : tools_)
    tools.push_back({{"name", tool.name}, {"description", tool.description}, {"input_schema", tool.parameters}});
  if (shape.schema) {
    const std::string name = tool_name_of(*shape.schema);
    tools.push_back({{"name", name},
                     {"description", shape.schema->value("description", std::string("Answer in this form."))},
                     {"input_schema", *shape.schema}});
    body["tool_choice"] = {{"type", "tool"}, {"name", name}};
  } else if (tool_choice_) {
    body["tool_choice"] = {{"type", "tool"}, {"name", *tool_choice_}};
  }
  if (!tools.empty()) body["tools"] = tools;
  http::Request request;
  request.method = "POST";
  request.url = base_url_ + "/v1/messages";
  request.headers = {{"x-api-key", api_key_}, {"anthropic-version", "2023-06-01"}};
  if (options_.streaming) request.headers.emplace_back("Accept", "text/event-stream");
  for (const auto& header : options_.default_headers) request.headers.push_back(header);
  apply_timeouts(request);
  request.set_json(body);
  return request;
}

Json ChatAnthropic::structured_value(const ChatResult& result, const Json& schema) const {
  for (const auto& call : result.message.tool_calls)
    if (call.name == tool_name_of(schema)) return call.args;
  throw core::InvalidValueError("The model gave no structured output");
}

ChatResult ChatAnthropic::parse_response(const Json& body) const {
  ChatResult result;
  result.message.role = Role::AI;
  result.llm_output = {{"model", body.value("model", Json())},
                       {"stop_reason", body.value("stop_reason", Json())},
                       {"usage", body.value("usage", Json::object())}};
  for (const auto& block : body.value("content", Json::array())) {
    const std::string type = block.value("type", "");
    if (type == "text") result.message.content += block.value("text", "");
    else if (type == "tool_use")
      result.message.tool_calls.push_back(
          {block.value("id", ""), block.value("name", ""), block.value("input", Json::object())});
  }
  return result;
}

namespace {

struct PartialBlock {
  std::string type;
  ToolCall call;
  std::string input_json;
};

}  // namespace

ChatResult ChatAnthropic::read_stream(const http::Request& request,
                                      const std::function<void(const std::string&)>& on_token) const {
  ChatResult result;
  result.message.role = Role::AI;
  result.llm_output = Json::object();
  std::map<int, PartialBlock> blocks;  // by the index the stream gives them
  stream_events(request, [&](const http::Event& event) {
    Json data = core::parse_json_or_discarded(event.data);
    if (data.is_discarded()) throw core::InvalidValueError("Invalid JSON in stream event: " + event.data);
    const std::string type = data.value("type", event.event);
    if (type == "error") {
      const Json error = data.value("error", Json::object());
      throw ChatApiError(0, error.value("message", error.dump()));
    }
    if (type == "message_start") {
      const Json message = data.value("message", Json::object());
      result.llm_output["model"] = message.value("model", Json());
      result.llm_output["usage"] = message.value("usage", Json::object());
    } else if (type == "content_block_start") {
      PartialBlock& block = blocks[data.value("index", 0)];
      const Json start = data.value("content_block", Json::object());
      block.type = start.value("type", "");
      block.call.id = start.value("id", "");
      block.call.name = start.value("name", "");
      const std::string text = start.value("text", "");
      if (!text.empty()) {
        result.message.content += text;
        on_token(text);
      }
    } else if (type == "content_block_delta") {
      PartialBlock& block = blocks[data.value("index", 0)];
      const Json delta = data.value("delta", Json::object());
      if (delta.value("type", "") == "text_delta") {
        const std::string text = delta.value("text", "");
        result.message.content += text;
        if (!text.empty()) on_token(text);
      } else if (delta.value("type", "") == "input_json_delta") {
        block.input_json += delta.value("partial_json", "");
      }
    } else if (type == "message_delta") {
      const Json delta = data.value("delta", Json::object());
      if (delta.contains("stop_reason")) result.llm_output["stop_reason"] = delta["stop_reason"];
      if (data.contains("usage") && data["usage"].is_object()) {
        if (!result.llm_output["usage"].is_object()) result.llm_output["usage"] = Json::object();
        result.llm_output["usage"].update(data["usage"]);
      }
    } else if (type == "message_stop") {
      return false;
    }
    return true;
  });
  for (auto& [index, block] : blocks) {
    if (block.type != "tool_use") continue;
    block.call.args = parse_tool_arguments(block.input_json);
    result.message.tool_calls.push_back(block.call);
  }
  return result;
}

}  // namespace rirorer::chat
