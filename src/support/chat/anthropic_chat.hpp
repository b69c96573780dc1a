#pragma once
// The Anthropic chat client: POST <base>/v1/messages with "x-api-key" and
// "anthropic-version: 2023-06-01", then the options' default headers. The key
// comes from ANTHROPIC_API_KEY unless the options carry one; the base URL
// from the options, else ANTHROPIC_BASE_URL, else "https://api.anthropic.com".
// System messages go to the request's "system" text; tool results are sent
// as user turns. Structured output offers the schema as the one tool the
// model must call and returns that call's arguments.
#include <memory>
#include <vector>

#include "support/chat/provider_chat_model.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::chat {

class ChatAnthropic final : public ProviderChatModel<ChatAnthropic> {
 public:
  static constexpr const char* NAME = "ChatAnthropic";
  ChatAnthropic(std::shared_ptr<http::HttpClient> http, ChatModelOptions options, std::vector<ToolSpec> tools = {});

 private:
  http::Request build_request(const std::vector<Message>& messages, const CallShape& shape) const override;
  core::Json structured_value(const ChatResult& result, const core::Json& schema) const override;
  ChatResult parse_response(const core::Json& body) const override;
  ChatResult read_stream(const http::Request& request,
                         const std::function<void(const std::string&)>& on_token) const override;
};

}  // namespace rirorer::chat
