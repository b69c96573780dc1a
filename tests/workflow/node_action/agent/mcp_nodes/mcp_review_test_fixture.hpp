#pragma once
// What the tool-server files reviewer's tests share: the model API on
// loopback with both clients' keys and endpoints pointed at it through the
// environment, a plain client of either API over the real HTTP client, and
// the shapes of the conversations the review graph holds.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/chat/anthropic_chat.hpp"
#include "support/chat/openai_chat.hpp"
#include "support/core/json_value.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/log_capture.hpp"
#include "testing/support/chat/fake_model_api.hpp"
#include "workflow/model/message.hpp"
#include "workflow/state/state_types.hpp"

namespace rirorer::workflow::node_action {

enum class ReviewApi { OpenAI, Anthropic };

inline void PrintTo(ReviewApi api, std::ostream* out) { *out << (api == ReviewApi::OpenAI ? "openai" : "anthropic"); }

inline std::string review_api_name(const ::testing::TestParamInfo<ReviewApi>& info) {
  return info.param == ReviewApi::OpenAI ? "openai" : "anthropic";
}

inline state::MessagePtr review_message(chat::Message message) {
  return std::make_shared<const model::Message>(std::move(message));
}

// An AI message asking for one tool call, and the tool's answer to it.
inline chat::Message review_call(const std::string& id, const std::string& tool, core::Json args) {
  return chat::ai_message("", {{id, tool, std::move(args)}});
}
inline chat::Message review_result(const std::string& id, const std::string& tool, std::string text) {
  return chat::tool_message(std::move(text), id, tool);
}

inline std::vector<state::MessagePtr> review_messages(const std::vector<chat::Message>& messages) {
  std::vector<state::MessagePtr> shared;
  for (const chat::Message& message : messages) shared.push_back(review_message(message));
  return shared;
}

class McpReviewApiTest : public ::testing::Test {
 protected:
  McpReviewApiTest() : environment_(api_, "sk-review-openai", "sk-review-anthropic") {}

  static std::shared_ptr<chat::ChatModel> review_model(ReviewApi api) {
    chat::ChatModelOptions options;
    auto http = std::make_shared<http::CurlHttpClient>();
    if (api == ReviewApi::OpenAI) {
      options.model = "gpt-4o-2024-08-06";
      return std::make_shared<chat::ChatOpenAI>(http, options);
    }
    options.model = "claude-opus-4-8";
    return std::make_shared<chat::ChatAnthropic>(http, options);
  }

  // The request bodies the API received, in order.
  std::vector<core::Json> request_bodies() const {
    std::vector<core::Json> bodies;
    for (const auto& request : api_.requests()) bodies.push_back(request.body);
    return bodies;
  }

  chat::testing::FakeModelApi api_;
  chat::testing::ModelApiEnvironment environment_;
  rirorer::testing::LogCapture log_{"root", logging::DEBUG};
};

}  // namespace rirorer::workflow::node_action
