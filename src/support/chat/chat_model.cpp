#include "support/chat/chat_model.hpp"

#include <cstdlib>
#include <utility>

#include "support/core/json_parse.hpp"

namespace rirorer::chat {

ChatApiError::ChatApiError(long status, const std::string& message)
    : core::RequestError(status > 0 ? "Error code: " + std::to_string(status) + " - " + message : message),
      status_(status) {}

ChatModel::ChatModel(std::shared_ptr<http::HttpClient> http, ChatModelOptions options, std::vector<ToolSpec> tools,
                     const ApiSource& source)
    : http_(std::move(http)),
      options_(std::move(options)),
      tools_(std::move(tools)),
      api_key_(resolve_api_key(options_, source.key_variable)),
      base_url_(resolve_base_url(options_, source.url_variable, source.default_url)) {}

Message ChatModel::invoke(const std::vector<Message>& messages) const { return generate(messages, {}).message; }

StructuredOutput ChatModel::with_structured_output(const core::Json& schema) const {
  return StructuredOutput(*this, schema);
}

namespace {

std::vector<std::string> prompts_of(const std::vector<Message>& messages) {
  std::string text;
  for (const auto& message : messages) text += (text.empty() ? "" : "\n") + to_prompt_text(message);
  return {text};
}

}  // namespace

std::vector<ChatResult> ChatModel::generate(const std::vector<std::vector<Message>>& prompts,
                                            const CallOptions& call) const {
  std::vector<ChatResult> results;
  results.reserve(prompts.size());
  for (const auto& messages : prompts) results.push_back(generate(messages, {}, call));
  return results;
}

ChatResult ChatModel::generate(const std::vector<Message>& messages, const CallShape& shape,
                               const CallOptions& call) const {
  // The model's own handlers first, then the call's, which see the run name.
  Callbacks handlers = options_.callbacks;
  handlers.insert(handlers.end(), call.callbacks.begin(), call.callbacks.end());
  const std::size_t own = options_.callbacks.size();
  const core::Json described = serialized();
  core::Json named = described;
  if (call.run_name) named["name"] = *call.run_name;
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    handlers[i]->on_llm_start(i < own ? described : named, prompts_of(messages));
  }
  ChatResult result;
  try {
    for (const auto& message : messages)
      if (message.role == Role::Remove)
        throw core::InvalidValueError("A remove marker is no message for the model: it belongs to a state's update");
    http::Request request = build_request(messages, shape);
    if (options_.streaming) {
      result = read_stream(request, [&handlers](const std::string& token) {
        for (const auto& handler : handlers) handler->on_llm_new_token(token);
      });
    } else {
      http::Response response = http_->send(request);
      if (!response.ok()) throw ChatApiError(response.status, error_text(response));
      result = parse_response(response.json());
    }
  } catch (const std::exception& error) {
    for (const auto& handler : handlers) handler->on_llm_error(error);
    throw;
  }
  for (const auto& handler : handlers) handler->on_llm_end(result);
  return result;
}

void ChatModel::stream_events(const http::Request& request, const http::EventHandler& on_event) const {
  http::Response response = http::stream_events(*http_, request, on_event);
  if (!response.ok()) throw ChatApiError(response.status, error_text(response));
}

core::Json ChatModel::parse_tool_arguments(const std::string& text) {
  if (text.empty()) return core::Json::object();
  auto value = core::parse_json_or_discarded(text);
  if (value.is_discarded()) throw core::InvalidValueError("Invalid JSON in tool call arguments: " + text);
  return value;
}

std::string ChatModel::error_text(const http::Response& response) {
  try {
    auto body = core::parse_json(response.body);
    if (body.contains("error")) {
      const auto& error = body["error"];
      if (error.is_object() && error.contains("message") && error["message"].is_string())
        return error["message"].get<std::string>();
      if (error.is_string()) return error.get<std::string>();
    }
  } catch (const nlohmann::json::exception&) {
  }
  return response.body;
}

void ChatModel::apply_timeouts(http::Request& request) const {
  request.connect_timeout = core::Seconds{30.0};
  request.read_timeout = options_.timeout.value_or(core::Seconds{60.0});
}

StructuredOutput::StructuredOutput(const ChatModel& model, core::Json schema)
    : model_(&model), schema_(std::move(schema)) {}

core::Json StructuredOutput::invoke(const std::vector<Message>& messages) const {
  core::Json inputs = core::Json::array();
  for (const auto& message : messages) inputs.push_back(to_prompt_text(message));
  const core::Json serialized = {{"name", "RunnableSequence"}, {"id", {"rirorer", "chat", "RunnableSequence"}}};
  const auto& callbacks = model_->options_.callbacks;
  for (const auto& handler : callbacks) handler->on_chain_start(serialized, {{"input", inputs}});
  core::Json value;
  try {
    value = model_->structured_value(model_->generate(messages, {schema_}), schema_);
  } catch (const std::exception& error) {
    for (const auto& handler : callbacks) handler->on_chain_error(error);
    throw;
  }
  for (const auto& handler : callbacks) handler->on_chain_end({{"output", value}});
  return value;
}

std::string resolve_api_key(const ChatModelOptions& options, const char* variable) {
  if (options.api_key) return *options.api_key;
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return {};
  std::string key = value;
  if (options.on_secret) options.on_secret(key);
  return key;
}

std::string resolve_base_url(const ChatModelOptions& options, const char* variable, const char* fallback) {
  std::string url = options.base_url.value_or("");
  if (url.empty()) {
    const char* value = std::getenv(variable);
    url = value != nullptr && *value != '\0' ? value : fallback;
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace rirorer::chat
