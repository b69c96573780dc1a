#pragma once
// An in-test model API on loopback that speaks both chat APIs the client
// knows: OpenAI chat completions (POST /v1/chat/completions) and Anthropic
// messages (POST /v1/messages). Tests script the answers in order; each is
// rendered in the form of the API asked and, when the request asks for a
// stream, as server-sent events. Every request is recorded.
//
// A responder answers from the request itself, for a conversation whose turns
// depend on what the client sent back (a coding agent's tool results); it
// takes precedence over the queue, which answers when it gives nothing.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "support/chat/messages.hpp"
#include "support/core/json_value.hpp"
#include "testing/loopback.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::chat::testing {

struct ScriptedAnswer {
  std::string text;
  std::vector<ToolCall> tool_calls;
  long status = 200;          // another status: `text` is the error message
  bool stall = false;         // streamed: send the first event, then nothing more
};

// Gives the answer to a request body, or nothing to leave it to the queue.
using Responder = std::function<std::optional<ScriptedAnswer>(const core::Json& body)>;

struct RecordedRequest {
  std::string path;
  httplib::Headers headers;
  core::Json body;
  std::string header(const std::string& name) const;
};

class FakeModelApi {
 public:
  FakeModelApi();
  ~FakeModelApi();  // ends a stalled answer before the server stops

  // The base URLs the clients take (OPENAI_BASE_URL, ANTHROPIC_BASE_URL).
  std::string openai_base_url() const { return server_->url("/v1"); }
  std::string anthropic_base_url() const { return server_->url(""); }

  void answer(ScriptedAnswer answer);
  void respond_with(Responder responder);
  std::vector<RecordedRequest> requests() const;
  // The text of the first result of the tool call `id` that a request
  // carried back (a text content as it stands, a list of blocks as their
  // texts joined); nothing when none did.
  std::optional<std::string> tool_result_text(const std::string& id) const;
  // From now on appends one JSON line per request to `path`: the tool results
  // the request carries back and the answer given (text and tool calls).
  // Neither headers (the key) nor prompts are written.
  void log_requests_to(const std::filesystem::path& path);

 private:
  void handle(const httplib::Request& request, httplib::Response& response, bool anthropic);
  void stall_forever(httplib::Response& response, std::string first_event);
  ScriptedAnswer next_answer(const httplib::Request& request, const core::Json& body);

  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::deque<ScriptedAnswer> answers_;
  Responder responder_;
  std::filesystem::path request_log_;
  std::vector<RecordedRequest> requests_;
  std::unique_ptr<http::loopback::LoopbackServer> server_;
};

// While alive, both clients find `api` through the environment, as in
// production: OPENAI_API_KEY / ANTHROPIC_API_KEY hold the given test keys,
// OPENAI_BASE_URL / ANTHROPIC_BASE_URL the server's addresses.
class ModelApiEnvironment {
 public:
  ModelApiEnvironment(const FakeModelApi& api, const char* openai_key, const char* anthropic_key);

 private:
  std::string openai_url_;
  std::string anthropic_url_;
  rirorer::testing::ScopedEnv openai_key_;
  rirorer::testing::ScopedEnv anthropic_key_;
  rirorer::testing::ScopedEnv openai_base_;
  rirorer::testing::ScopedEnv anthropic_base_;
};

}  // namespace rirorer::chat::testing
