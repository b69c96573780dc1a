#pragma once
// Turns a catalogue model into a ready chat model of the chat-model client.
//
//   build_base_chat_model(http, LLModel::CLAUDE_SONNET_5, "/logs/ai_logs/x.log")
//     -> the Anthropic client for "claude-sonnet-5", streaming, tracing every
//        call into that file (appended to)
//   build_base_chat_model(http, LLModel::GPT_4o_20240806)
//     -> the OpenAI client for "gpt-4o-2024-08-06", streaming its tokens to
//        standard output
//
// The client sends over the caller's HTTP client. The provider's builder
// comes from BUILDERS; a provider without one is a core::InvalidValueError
// naming the provider, raised before any callback or file is made. Errors
// of opening the trace file and of building the client pass unchanged.
//
// Settings per provider (everything else is the client's default; keys come
// from OPENAI_API_KEY / ANTHROPIC_API_KEY and are registered as secrets when
// read, so no log line shows them):
//   OPEN_AI    streaming on, the client's verbose flag off
//   ANTHROPIC  streaming on, header "anthropic-beta: tools-2024-04-04", no
//              request time-out (the client's connect and read-idle
//              defaults), no stop sequences
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/chat/callbacks.hpp"
#include "workflow/model/llm_model.hpp"

namespace rirorer::chat {
class ChatModel;
}  // namespace rirorer::chat
namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::workflow::model {

// One provider's builder: the HTTP client, the model identifier and the
// callbacks in, a new chat model out (owned by the caller).
using BuilderFn = std::function<std::unique_ptr<chat::ChatModel>(
    std::shared_ptr<http::HttpClient> http_client, const std::string& model, const chat::Callbacks& callbacks)>;

// OPEN_AI, then ANTHROPIC; fixed once the program is loaded.
extern const std::map<LLMProvider, BuilderFn> BUILDERS;

// `logfile` present and not empty: the chat model traces into that file;
// otherwise it streams its tokens to standard output.
std::unique_ptr<chat::ChatModel> build_base_chat_model(std::shared_ptr<http::HttpClient> http_client,
                                                       const LLModel& llm_model,
                                                       const std::optional<std::string>& logfile = std::nullopt);

}  // namespace rirorer::workflow::model
