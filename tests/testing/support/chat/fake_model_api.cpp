#include "testing/support/chat/fake_model_api.hpp"

#include <utility>

namespace rirorer::chat::testing {

using Json = nlohmann::ordered_json;

namespace {

std::string sse(const std::string& event, const Json& data) {
  return (event.empty() ? "" : "event: " + event + "\n") + "data: " + data.dump() + "\n\n";
}

Json openai_body(const ScriptedAnswer& answer) {
  Json message = {{"role", "assistant"}, {"content", answer.text}};
  if (!answer.tool_calls.empty()) {
    message["tool_calls"] = Json::array();
    for (const auto& call : answer.tool_calls)
      message["tool_calls"].push_back(
          {{"id", call.id}, {"type", "function"}, {"function", {{"name", call.name}, {"arguments", call.args.dump()}}}});
  }
  return {{"id", "chatcmpl-1"},
          {"model", "fake-model"},
          {"choices", {{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}},
          {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 2}}}};
}

// The text in two pieces and each call's arguments split in two, as real
// streams cut them anywhere.
std::vector<std::string> openai_events(const ScriptedAnswer& answer) {
  std::vector<std::string> events;
  const std::size_t half = answer.text.size() / 2;
  for (const auto& piece : {answer.text.substr(0, half), answer.text.substr(half)})
    events.push_back(sse("", {{"model", "fake-model"}, {"choices", {{{"index", 0}, {"delta", {{"content", piece}}}}}}}));
  for (std::size_t i = 0; i < answer.tool_calls.size(); ++i) {
    const auto& call = answer.tool_calls[i];
    const std::string args = call.args.dump();
    const std::size_t cut = args.size() / 2;
    Json first = {{"index", i}, {"id", call.id}, {"type", "function"},
                  {"function", {{"name", call.name}, {"arguments", args.substr(0, cut)}}}};
    Json second = {{"index", i}, {"function", {{"arguments", args.substr(cut)}}}};
    for (const auto& piece : {first, second})
      events.push_back(sse("", {{"choices", {{{"index", 0}, {"delta", {{"tool_calls", {piece}}}}}}}}));
  }
  events.push_back(sse("", {{"choices", {{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "stop"}}}}}));
  events.push_back("data: [DONE]\n\n");
  return events;
}

Json anthropic_body(const ScriptedAnswer& answer) {
  Json content = Json::array();
  if (!answer.text.empty()) content.push_back({{"type", "text"}, {"text", answer.text}});
  for (const auto& call : answer.tool_calls)
    content.push_back({{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", call.args}});
  return {{"id", "msg_1"},         {"type", "message"},        {"role", "assistant"},
          {"model", "fake-model"}, {"content", content},       {"stop_reason", "end_turn"},
          {"usage", {{"input_tokens", 3}, {"output_tokens", 2}}}};
}

std::vector<std::string> anthropic_events(const ScriptedAnswer& answer) {
  std::vector<std::string> events;
  events.push_back(sse("message_start", {{"type", "message_start"},
                                         {"message", {{"model", "fake-model"}, {"usage", {{"input_tokens", 3}}}}}}));
  int index = 0;
  if (!answer.text.empty()) {
    events.push_back(sse("content_block_start", {{"type", "content_block_start"}, {"index", index},
                                                 {"content_block", {{"type", "text"}, {"text", ""}}}}));
    const std::size_t half = answer.text.size() / 2;
    for (const auto& piece : {answer.text.substr(0, half), answer.text.substr(half)})
      events.push_back(sse("content_block_delta", {{"type", "content_block_delta"}, {"index", index},
                                                   {"delta", {{"type", "text_delta"}, {"text", piece}}}}));
    events.push_back(sse("content_block_stop", {{"type", "content_block_stop"}, {"index", index}}));
    ++index;
  }
  for (const auto& call : answer.tool_calls) {
    events.push_back(sse("content_block_start",
                         {{"type", "content_block_start"}, {"index", index},
                          {"content_block", {{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", Json::object()}}}}));
    const std::string args = call.args.dump();
    const std::size_t cut = args.size() / 2;
    for (const auto& piece : {args.substr(0, cut), args.substr(cut)})
      events.push_back(sse("content_block_delta", {{"type", "content_block_delta"}, {"index", index},
                                                   {"delta", {{"type", "input_json_delta"}, {"partial_json", piece}}}}));
    events.push_back(sse("content_block_stop", {{"type", "content_block_stop"}, {"index", index}}));
    ++index;
  }
  events.push_back(sse("ping", {{"type", "ping"}}));
  events.push_back(sse("message_delta", {{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}}},
                                         {"usage", {{"output_tokens", 2}}}}));
  events.push_back(sse("message_stop", {{"type", "message_stop"}}));
  return events;
}

Json error_body(const ScriptedAnswer& answer, bool anthropic) {
  if (anthropic) return {{"type", "error"}, {"error", {{"type", "api_error"}, {"message", answer.text}}}};
  return {{"error", {{"message", answer.text}, {"type", "server_error"}}}};
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

FakeModelApi::FakeModelApi() {
  server_ = std::make_unique<http::loopback::LoopbackServer>([this](httplib::Server& server) {
    server.Post("/v1/chat/completions",
                [this](const httplib::Request& request, httplib::Response& response) { handle(request, response, false); });
    server.Post("/v1/messages",
                [this](const httplib::Request& request, httplib::Response& response) { handle(request, response, true); });
  });
}

FakeModelApi::~FakeModelApi() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
  server_.reset();
}

void FakeModelApi::answer(ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::vector<RecordedRequest> FakeModelApi::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeModelApi::handle(const httplib::Request& request, httplib::Response& response, bool anthropic) {
  ScriptedAnswer answer;
  Json body = Json::parse(request.body, nullptr, false);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({request.path, request.headers, body});
    if (!answers_.empty()) {
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
  }
  if (answer.status != 200) {
    response.status = static_cast<int>(answer.status);
    response.set_content(error_body(answer, anthropic).dump(), "application/json");
    return;
  }
  const bool stream = body.is_object() && body.value("stream", false);
  if (!stream) {
    response.set_content((anthropic ? anthropic_body(answer) : openai_body(answer)).dump(), "application/json");
    return;
  }
  std::vector<std::string> events = anthropic ? anthropic_events(answer) : openai_events(answer);
  if (answer.stall) return stall_forever(response, events.front());
  std::string text;
  for (const auto& event : events) text += event;
  response.set_content(text, "text/event-stream");
}

void FakeModelApi::stall_forever(httplib::Response& response, std::string first_event) {
  response.set_chunked_content_provider("text/event-stream", [this, first_event, sent = false](
                                                                 std::size_t, httplib::DataSink& sink) mutable {
    if (!sent) {
      sent = true;
      return sink.write(first_event.data(), first_event.size());
    }
    std::unique_lock lock(mutex_);
    released_cv_.wait(lock, [this] { return released_; });
    return false;
  });
}

}  // namespace rirorer::chat::testing
