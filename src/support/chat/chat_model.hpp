#pragma once
// A chat model of the chat-model client: sends a conversation to a model API
// and returns the model's answer. The two APIs are in openai_chat.hpp and
// anthropic_chat.hpp (over provider_chat_model.hpp); this is what they share.
//
// invoke(messages)
//   callbacks: on_llm_start, on_llm_new_token per streamed piece of text,
//              then on_llm_end, or on_llm_error and the failure rethrown
//   returns    the AI message, its text and tool calls assembled from the
//              stream when streaming is on
//   throws     core::InvalidValueError  a remove marker among the messages
//                             (before anything is sent)
//              ChatApiError   the API answered with an error status, or an
//                             error event inside the stream
//              http::ConnectError / ConnectTimeout / RequestError
//              http::ReadTimeout  the answer stalled longer than the read
//                             time-out (a stalled stream included)
//              core::InvalidValueError  the answer could not be read
//
// with_structured_output(schema): a StructuredOutput whose invoke asks the
// model for one JSON object of that schema and returns it; it runs as a
// chain (on_chain_start / on_chain_end / on_chain_error around the model
// call).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/chat/callbacks.hpp"
#include "support/chat/chat_result.hpp"
#include "support/chat/messages.hpp"
#include "support/core/clock.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/http/http_client.hpp"

namespace rirorer::chat {

// The API answered with an error status (or sent an error event).
class ChatApiError : public core::RequestError {
 public:
  ChatApiError(long status, const std::string& message);
  const char* kind() const noexcept override { return "ChatApiError"; }
  long status() const { return status_; }

 private:
  long status_;
};

// Called with a key read from the environment before it is used, so the
// caller can keep it out of every log line. This layer cannot redact logs
// itself.
using SecretHook = std::function<void(const std::string&)>;

struct ChatModelOptions {
  std::string model;
  bool streaming = false;
  Callbacks callbacks;
  http::Headers default_headers;  // sent with every request
  // Absent (null): connect time-out 30 s and read idle time-out 60 s; when
  // set, the read idle time-out.
  std::optional<core::Seconds> timeout;
  std::optional<std::vector<std::string>> stop;
  // Absent: the request names none and the API's own default holds, so a
  // client built without one sends what it always sent.
  std::optional<double> temperature;
  std::optional<bool> verbose;  // accepted; this client prints nothing of its own
  // Absent: from the environment variable of the API (see each client).
  std::optional<std::string> api_key;
  std::optional<std::string> base_url;
  SecretHook on_secret;
};

// A tool the model may call: name, description and JSON schema of its arguments.
struct ToolSpec {
  std::string name;
  std::string description;
  core::Json parameters;
};

// What one call adds to the model's own options: handlers that run after the
// model's own, and the name those handlers see as the model's
// serialized()["name"].
struct CallOptions {
  Callbacks callbacks;
  std::optional<std::string> run_name;
};

class StructuredOutput;

class ChatModel {
 public:
  virtual ~ChatModel() = default;

  Message invoke(const std::vector<Message>& messages) const;
  // One call over several conversations: one request each, in order; the
  // answers in the same order. The first failure ends the call.
  std::vector<ChatResult> generate(const std::vector<std::vector<Message>>& prompts, const CallOptions& call) const;
  // The same model offering `tools` to every call; with `tool_choice`, the
  // model must call the tool of that name (absent: the request names no
  // choice, as without tools). A model class re-exposes the one-argument
  // form with `using ChatModel::bind_tools;`.
  virtual std::unique_ptr<ChatModel> bind_tools(std::vector<ToolSpec> tools,
                                                std::optional<std::string> tool_choice) const = 0;
  std::unique_ptr<ChatModel> bind_tools(std::vector<ToolSpec> tools) const {
    return bind_tools(std::move(tools), std::nullopt);
  }
  // The schema needs a "title" (the name the model sees) or gets "output".
  StructuredOutput with_structured_output(const core::Json& schema) const;

  const ChatModelOptions& options() const { return options_; }
  // The description handed to callbacks: {"name": model, "id": [..., kind]}.
  virtual core::Json serialized() const = 0;

 protected:
  // Where the key and the endpoint come from when the options name none.
  struct ApiSource {
    const char* key_variable;
    const char* url_variable;
    const char* default_url;
  };
  ChatModel(std::shared_ptr<http::HttpClient> http, ChatModelOptions options, std::vector<ToolSpec> tools,
            const ApiSource& source);

  // One call. With `schema`, the answer must be one JSON object of that
  // schema: each API asks for that its own way, and reads it back with
  // structured_value.
  struct CallShape {
    std::optional<core::Json> schema;
  };
  ChatResult generate(const std::vector<Message>& messages, const CallShape& shape, const CallOptions& call = {}) const;
  virtual http::Request build_request(const std::vector<Message>& messages, const CallShape& shape) const = 0;
  virtual core::Json structured_value(const ChatResult& result, const core::Json& schema) const = 0;
  // Reads a whole (not streamed) 2xx answer.
  virtual ChatResult parse_response(const core::Json& body) const = 0;
  // Assembles a streamed answer; `on_token` gets each piece of text.
  virtual ChatResult read_stream(const http::Request& request,
                                 const std::function<void(const std::string&)>& on_token) const = 0;
  // Sends a streamed request and passes each event of a 2xx answer on; an
  // error status is a ChatApiError.
  void stream_events(const http::Request& request, const http::EventHandler& on_event) const;
  // Tool-call arguments as sent: JSON text (empty: no arguments); text that
  // is no JSON is a core::InvalidValueError.
  static core::Json parse_tool_arguments(const std::string& text);
  // The error text of an error answer's body.
  static std::string error_text(const http::Response& response);
  // Request time-outs from the options.
  void apply_timeouts(http::Request& request) const;

  std::shared_ptr<http::HttpClient> http_;
  ChatModelOptions options_;
  std::vector<ToolSpec> tools_;
  std::optional<std::string> tool_choice_;  // the tool every call must use
  std::string api_key_;
  std::string base_url_;

  friend class StructuredOutput;
};

// Borrows the model: the model must outlive it.
class StructuredOutput {
 public:
  StructuredOutput(const ChatModel& model, core::Json schema);
  core::Json invoke(const std::vector<Message>& messages) const;

 private:
  const ChatModel* model_;
  core::Json schema_;
};

// Reads the key from `variable` unless the options carry one, and hands a
// key read from the environment to the options' secret hook.
std::string resolve_api_key(const ChatModelOptions& options, const char* variable);
// The options' base URL, else `variable`, else `fallback`; without a
// trailing "/".
std::string resolve_base_url(const ChatModelOptions& options, const char* variable, const char* fallback);

}  // namespace rirorer::chat
