#pragma once
// The OpenAI chat client: POST <base>/chat/completions with
// "Authorization: Bearer <key>". The key comes from OPENAI_API_KEY unless the
// options carry one; the base URL from the options, else OPENAI_BASE_URL,
// else "https://api.openai.com/v1". Structured output asks for a
// "json_schema" response format and parses the answer text.
#include <memory>
#include <vector>

#include "support/chat/provider_chat_model.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::chat {

class ChatOpenAI final : public ProviderChatModel<ChatOpenAI> {
 public:
  static constexpr const char* NAME = "ChatOpenAI";
  ChatOpenAI(std::shared_ptr<http::HttpClient> http, ChatModelOptions options, std::vector<ToolSpec> tools = {});

 private:
  http::Request build_request(const std::vector<Message>& messages, const CallShape& shape) const override;
  core::Json structured_value(const ChatResult& result, const core::Json& schema) const override;
  ChatResult parse_response(const core::Json& body) const override;
  ChatResult read_stream(const http::Request& request,
                         const std::function<void(const std::string&)>& on_token) const override;
};

}  // namespace rirorer::chat
