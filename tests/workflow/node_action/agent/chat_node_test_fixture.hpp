#pragma once
// What the chat-model node tests share: the model API on loopback with the
// OpenAI client's key and endpoint pointed at it through the environment, an
// OpenAI client over the real HTTP client, the reviewer prompts over a short
// diff-format text, the root log of the test and the standard output of one
// call.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/chat/openai_chat.hpp"
#include "support/core/json_value.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/log_capture.hpp"
#include "testing/support/chat/fake_model_api.hpp"
#include "testing/temp_dir.hpp"
#include "utils/files_dict.hpp"
#include "workflow/model/message.hpp"
#include "workflow/node_action/agent/reviewer_prompts.hpp"
#include "workflow/state/ai_graph_state.hpp"

namespace rirorer::workflow::node_action {

// Stands in for the joined preprompt files.
inline constexpr const char* kChatNodeDiffText = "Write a unified diff.\n";
inline constexpr const char* kChatNodeApiKey = "sk-chat-node-test-key";

// What `run` writes to standard output; an exception of `run` passes on once
// the capture has ended.
inline std::string chat_node_stdout(const std::function<void()>& run) {
  ::testing::internal::CaptureStdout();
  try {
    run();
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  return ::testing::internal::GetCapturedStdout();
}

// One message as the OpenAI API receives it.
inline core::Json chat_node_wire_message(const std::string& role, const std::string& content) {
  return {{"role", role}, {"content", content}};
}

inline state::MessagePtr chat_node_message(chat::Message message) {
  return std::make_shared<const model::Message>(std::move(message));
}

inline state::FilesDictPtr chat_node_files(std::vector<utils::FilesDict::Entry> entries) {
  return std::make_shared<const utils::FilesDict>(std::move(entries));
}

// A plain (not streamed) OpenAI client of that model over the real HTTP
// client; its key and endpoint come from the environment.
inline std::shared_ptr<chat::ChatModel> chat_node_openai_model(const std::string& name = "gpt-4o-2024-08-06") {
  chat::ChatModelOptions options;
  options.model = name;
  return std::make_shared<chat::ChatOpenAI>(std::make_shared<http::CurlHttpClient>(), options);
}

// Every key a chat-model node of these tests reads, with a conversation of
// one human message.
inline state::AIGraphState chat_node_state() {
  state::AIGraphState state;
  state.messages = std::vector<state::MessagePtr>{chat_node_message(chat::human_message("Add a cart, please"))};
  state.feature_prompt = "Add a cart";
  state.project_description = "A shop";
  state.project_tree = "src/app.js";
  state.reviewed_files = chat_node_files({{"src/app.js", "const a = 1;"}});
  state.diff_content = "--- a/src/app.js\n+++ b/src/app.js\n";
  return state;
}

// `src/app.js` of chat_node_state() as the nodes send it.
inline constexpr const char* kChatNodeFilesInChat = "```\nFile: src/app.js\n1 const a = 1;\n\n```";

class ChatNodeTest : public ::testing::Test {
 protected:
  ChatNodeTest()
      : api_url_(api_.openai_base_url()),
        api_key_env_("OPENAI_API_KEY", kChatNodeApiKey),
        api_url_env_("OPENAI_BASE_URL", api_url_.c_str()) {
    load_reviewer_prompts(kChatNodeDiffText);
  }

  // The request bodies the API received, in order.
  std::vector<core::Json> request_bodies() const {
    std::vector<core::Json> bodies;
    for (const auto& request : api_.requests()) bodies.push_back(request.body);
    return bodies;
  }

  chat::testing::FakeModelApi api_;
  std::string api_url_;
  rirorer::testing::ScopedEnv api_key_env_;
  rirorer::testing::ScopedEnv api_url_env_;
  rirorer::testing::LogCapture log_{"root", logging::DEBUG};
};

}  // namespace rirorer::workflow::node_action
