/*
 * Turns message records into the JSON body of a chat completion request, and the answer back into
 * a ChatResult. A whole body goes through parse_response and an event stream through read_stream;
 * both fill the same fields, so callers need not know which way an answer came. Nothing is kept
 * between calls: the methods are const, and the state of a half-read stream lives inside
 * read_stream.
 */
#include "support/chat/openai_chat.hpp"

#include <map>
#include <utility>

#include "support/core/json_parse.hpp"

namespace rirorer::chat {

using Json = core::Json;

namespace {

// AI and Remove share the path below the switch, so a Remove marker that did get here would go out
// as an assistant message; the refusal upstream has to stay.
Json to_api_message(const Message& message) {
  switch (message.role) {
    case Role::System: return {{"role", "system"}, {"content", message.content}};
    case Role::Human: return {{"role", "user"}, {"content", message.content}};
    case Role::Tool:
      return {{"role", "tool"}, {"content", message.content}, {"tool_call_id", message.tool_call_id}};
    case Role::AI:
    case Role::Remove: break;  // a marker never gets here (ChatModel::generate refuses it)
  }
  Json out = {{"role", "assistant"}, {"content", message.content}};
  // Without calls the key is left out altogether rather than sent as an empty array.
  if (!message.tool_calls.empty()) {
    out["tool_calls"] = Json::array();
    // The API carries arguments as JSON text, not as a nested object: args {"a":1} leave as the
    // string "{\"a\":1}", and parse_tool_arguments undoes this when an answer is read.
    for (const auto& call : message.tool_calls)
      out["tool_calls"].push_back(
          {{"id", call.id},
           {"type", "function"},
           {"function", {{"name", call.name}, {"arguments", call.args.dump()}}}});
  }
  return out;
}

// An absent model, or an absent or null usage, leaves its key out, so readers must test for the
// key first.
Json llm_output_of(const Json& body) {
  Json out = Json::object();
  if (body.contains("model")) out["model"] = body["model"];
  if (body.contains("usage") && !body["usage"].is_null()) out["usage"] = body["usage"];
  return out;
}

}  // namespace

ChatOpenAI::ChatOpenAI(std::shared_ptr<http::HttpClient> http, ChatModelOptions options, std::vector<ToolSpec> tools)
    : ProviderChatModel(std::move(http), std::move(options), std::move(tools),
                        {"OPENAI_API_KEY", "OPENAI_BASE_URL", "https://api.openai.com/v1"}) {}

http::Request ChatOpenAI::build_request(const std::vector<Message>& messages, const CallShape& shape) const {
  Json body = {{"model", options_.model}, {"messages", Json::array()}, {"stream", options_.streaming}};
  for (const auto& message : messages) body["messages"].push_back(to_api_message(message));
  // Unset options are omitted, not sent as null, which leaves the server's own defaults in force.
  if (options_.stop) body["stop"] = *options_.stop;
  if (options_.temperature) body["temperature"] = *options_.temperature;
  if (!tools_.empty()) {
    body["tools"] = Json::array();
    for (const auto& tool : tools_)
      body["tools"].push_back({{"type", "function"},
                               {"function",
                                {{"name", tool.name},
                                 {"description", tool.description},
                                 {"parameters", tool.parameters}}}});
  }
  // Naming one function obliges the model to call it. The choice is set by bind_tools after
  // construction, together with the tools listed above.
  if (tool_choice_) body["tool_choice"] = {{"type", "function"}, {"function", {{"name", *tool_choice_}}}};
  if (shape.schema) {
    const Json& schema = *shape.schema;
    // The format needs a name: a schema titled "Answer" is sent under that name, an untitled one
    // as "output".
    body["response_format"] = {
        {"type", "json_schema"},
        {"json_schema", {{"name", schema.value("title", std::string("output"))}, {"schema", schema}}}};
  }
  http::Request request;
  request.method = "POST";
  request.url = base_url_ + "/chat/completions";
  request.headers = {{"Authorization", "Bearer " + api_key_}};
  if (options_.streaming) request.headers.emplace_back("Accept", "text/event-stream");
  for (const auto& header : options_.default_headers) request.headers.push_back(header);
  apply_timeouts(request);
  request.set_json(body);
  return request;
}

// The response format set in build_request makes the answer text JSON, so it is parsed as it
// stands. The value is not checked against the schema here; only a parse failure is translated,
// into an InvalidValueError that shows the text.
Json ChatOpenAI::structured_value(const ChatResult& result, const Json&) const {
  try {
    return core::parse_json(result.message.content);
  } catch (const nlohmann::json::exception&) {
    throw core::InvalidValueError("Invalid JSON in structured output: " + result.message.content);
  }
}

ChatResult ChatOpenAI::parse_response(const Json& body) const {
  ChatResult result;
  result.llm_output = llm_output_of(body);
  result.message.role = Role::AI;
  if (!body.contains("choices") || !body["choices"].is_array() || body["choices"].empty())
    throw core::InvalidValueError("Invalid chat completion: no choices");
  const Json& choice = body["choices"][0];
  // A missing finish_reason is stored as null, so this key is present after a whole-body answer; a
  // streamed result has it only if some chunk gave a reason.
  result.llm_output["stop_reason"] = choice.value("finish_reason", Json());
  const Json& message = choice.at("message");
  // Content is null when the model answers with tool calls alone; the text then stays empty.
  if (message.contains("content") && message["content"].is_string()) result.message.content = message["content"];
  for (const auto& call : message.value("tool_calls", Json::array()))
    result.message.tool_calls.push_back({call.value("id", ""), call["function"].value("name", ""),
                                         parse_tool_arguments(call["function"].value("arguments", ""))});
  return result;
}

namespace {

// One tool call while its fragments are still arriving; `arguments` is usually not valid JSON
// until the last of them.
struct PartialCall {
  std::string id;
  std::string name;
  std::string arguments;
};

}  // namespace

ChatResult ChatOpenAI::read_stream(const http::Request& request,
                                   const std::function<void(const std::string&)>& on_token) const {
  ChatResult result;
  result.message.role = Role::AI;
  result.llm_output = Json::object();
  // Being ordered, the map yields the finished calls by index even when their fragments
  // interleave.
  std::map<int, PartialCall> calls;  // by the index the stream gives them
  stream_events(request, [&](const http::Event& event) {
    // The end marker is not JSON, so it has to be caught before parsing.
    if (event.data == "[DONE]") return false;
    Json chunk = core::parse_json_or_discarded(event.data);
    if (chunk.is_discarded()) throw core::InvalidValueError("Invalid JSON in stream event: " + event.data);
    if (chunk.contains("error")) throw ChatApiError(0, chunk["error"].value("message", chunk["error"].dump()));
    if (chunk.contains("model")) result.llm_output["model"] = chunk["model"];
    // Chunks may carry a null usage; skipping those keeps a count that was already received.
    if (chunk.contains("usage") && !chunk["usage"].is_null()) result.llm_output["usage"] = chunk["usage"];
    for (const auto& choice : chunk.value("choices", Json::array())) {
      if (choice.contains("finish_reason") && !choice["finish_reason"].is_null())
        result.llm_output["stop_reason"] = choice["finish_reason"];
      const Json delta = choice.value("delta", Json::object());
      if (delta.contains("content") && delta["content"].is_string()) {
        std::string token = delta["content"];
        result.message.content += token;
        if (!token.empty()) on_token(token);
      }
      for (const auto& piece : delta.value("tool_calls", Json::array())) {
        // The id is replaced while name and arguments are appended: pieces {"a" and :1} under
        // index 0 join to {"a":1}. A piece without an index counts as index 0.
        PartialCall& call = calls[piece.value("index", 0)];
        if (piece.contains("id") && piece["id"].is_string()) call.id = piece["id"];
        const Json function = piece.value("function", Json::object());
        if (function.contains("name") && function["name"].is_string()) call.name += function["name"].get<std::string>();
        if (function.contains("arguments") && function["arguments"].is_string())
          call.arguments += function["arguments"].get<std::string>();
      }
    }
    return true;
  });
  // Arguments are parsed only now, once the stream has ended and each text is whole.
  for (const auto& [index, call] : calls)
    result.message.tool_calls.push_back({call.id, call.name, parse_tool_arguments(call.arguments)});
  return result;
}

}  // namespace rirorer::chat
