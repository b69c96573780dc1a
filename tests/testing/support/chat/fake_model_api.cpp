/*
 * Turns scripted answers into the JSON or server-sent events that OpenAI and Anthropic clients
 * parse. A request enters handle, which has next_answer record it and pick an answer, then renders
 * that answer as an error body, one JSON body or a stream. Handlers run on the server's threads
 * while the test calls the public methods, so mutex_ guards the recorded requests, the queue, the
 * responder, the log path and the release flag. A stalled stream waits on that flag, which is why
 * the destructor sets it before dropping the server.
 */
#include "testing/support/chat/fake_model_api.hpp"

#include <fstream>
#include <utility>

#include "support/core/json_value.hpp"

namespace rirorer::chat::testing {

using Json = core::Json;

namespace {

// An empty event name leaves out the "event:" line, the form the OpenAI stream uses. dump()
// escapes line breaks inside strings, so the payload stays on one data line; the blank line ends
// the event.
std::string sse(const std::string& event, const Json& data) {
  return (event.empty() ? "" : "event: " + event + "\n") + "data: " + data.dump() + "\n\n";
}

// A call's arguments go out as a string holding JSON, hence the dump(), where anthropic_body
// passes the object itself.
Json openai_body(const ScriptedAnswer& answer) {
  Json message = {{"role", "assistant"}, {"content", answer.text}};
  // Without calls the key is left out rather than sent as an empty array.
  if (!answer.tool_calls.empty()) {
    message["tool_calls"] = Json::array();
    for (const auto& call : answer.tool_calls)
      message["tool_calls"].push_back(
          {{"id", call.id}, {"type", "function"}, {"function", {{"name", call.name}, {"arguments", call.args.dump()}}}});
  }
  // The extra braces around the choice make "choices" an array of one object.
  return {{"id", "chatcmpl-1"},
          {"model", "fake-model"},
          {"choices", {{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}},
          {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 2}}}};
}

// The text in two pieces and each call's arguments split in two, as real
// streams cut them anywhere.
std::vector<std::string> openai_events(const ScriptedAnswer& answer) {
  std::vector<std::string> events;
  // The cut counts bytes: "Hello" goes out as "He" and "llo". An empty text still gives two
  // events, each with empty content.
  const std::size_t half = answer.text.size() / 2;
  for (const auto& piece : {answer.text.substr(0, half), answer.text.substr(half)})
    events.push_back(sse("", {{"model", "fake-model"}, {"choices", {{{"index", 0}, {"delta", {{"content", piece}}}}}}}));
  for (std::size_t i = 0; i < answer.tool_calls.size(); ++i) {
    const auto& call = answer.tool_calls[i];
    const std::string args = call.args.dump();
    // Arguments {"a":1} are 7 bytes long and cut at 3, into {"a and ":1}. Neither piece parses
    // alone, so the client has to join them first.
    const std::size_t cut = args.size() / 2;
    Json first = {{"index", i}, {"id", call.id}, {"type", "function"},
                  {"function", {{"name", call.name}, {"arguments", args.substr(0, cut)}}}};
    // The second piece has no id or name; the index alone ties it to its call.
    Json second = {{"index", i}, {"function", {{"arguments", args.substr(cut)}}}};
    for (const auto& piece : {first, second})
      events.push_back(sse("", {{"choices", {{{"index", 0}, {"delta", {{"tool_calls", {piece}}}}}}}}));
  }
  events.push_back(sse("", {{"choices", {{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "stop"}}}}}));
  // The end marker is not JSON, so it bypasses sse(), whose dump() would put it in quotes.
  events.push_back("data: [DONE]\n\n");
  return events;
}

// A coding agent goes on with its tools only after a turn that stopped for them.
std::string stop_reason(const ScriptedAnswer& answer) { return answer.tool_calls.empty() ? "end_turn" : "tool_use"; }

Json anthropic_body(const ScriptedAnswer& answer) {
  Json content = Json::array();
  // An empty text gets no block, so an answer with neither text nor calls has an empty content
  // array.
  if (!answer.text.empty()) content.push_back({{"type", "text"}, {"text", answer.text}});
  for (const auto& call : answer.tool_calls)
    content.push_back({{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", call.args}});
  return {{"id", "msg_1"},         {"type", "message"},        {"role", "assistant"},
          {"model", "fake-model"}, {"content", content},       {"stop_reason", stop_reason(answer)},
          {"usage", {{"input_tokens", 3}, {"output_tokens", 2}}}};
}

// Each block is sent as start, two deltas and stop under its own index. The stop reason comes
// after the last block, in message_delta; message_start holds null in its place.
std::vector<std::string> anthropic_events(const ScriptedAnswer& answer) {
  std::vector<std::string> events;
  // The whole message shell, as the agent program's client expects it.
  events.push_back(sse("message_start", {{"type", "message_start"},
                                         {"message", {{"id", "msg_1"},
                                                      {"type", "message"},
                                                      {"role", "assistant"},
                                                      {"model", "fake-model"},
                                                      {"content", Json::array()},
                                                      {"stop_reason", nullptr},
                                                      {"stop_sequence", nullptr},
                                                      {"usage", {{"input_tokens", 3}, {"output_tokens", 1}}}}}}));
  // Numbers text and tool blocks together: the first call has index 1 after a text, 0 without one.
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
    // The block opens with an empty input; the arguments follow as two pieces of JSON text for the
    // client to join.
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
  events.push_back(sse("message_delta", {{"type", "message_delta"}, {"delta", {{"stop_reason", stop_reason(answer)}, {"stop_sequence", nullptr}}},
                                         {"usage", {{"output_tokens", 2}}}}));
  events.push_back(sse("message_stop", {{"type", "message_stop"}}));
  return events;
}

// The tool results that answer the conversation's last answer, each as its
// id and text: those of every message after the last assistant message (an
// agent program may send its own notes in a message of their own after them).
Json last_tool_results(const Json& body) {
  Json results = Json::array();
  // A body that failed to parse is not an object, so it gives an empty array and the request can
  // still be logged.
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return results;
  const Json& messages = body["messages"];
  // Ends just past the last assistant message: for the roles user, assistant, user, user it goes
  // from 4 down to 2. Without an assistant message it reaches 0 and the whole conversation is
  // searched.
  std::size_t first = messages.size();
  while (first > 0 && messages[first - 1].value("role", "") != "assistant") --first;
  for (std::size_t i = first; i < messages.size(); ++i) {
    const Json& content = messages[i].value("content", Json());
    // Content may also be a plain string, which holds no result blocks.
    if (!content.is_array()) continue;
    for (const auto& block : content) {
      if (!block.is_object() || block.value("type", "") != "tool_result") continue;
      const Json& text = block.value("content", Json());
      // Content that is not a string is kept as its JSON text, whereas tool_result_text joins the
      // texts of the blocks.
      results.push_back(
          {{"tool_use_id", block.value("tool_use_id", "")}, {"content", text.is_string() ? text : Json(text.dump())}});
    }
  }
  return results;
}

Json error_body(const ScriptedAnswer& answer, bool anthropic) {
  if (anthropic) return {{"type", "error"}, {"error", {{"type", "api_error"}, {"message", answer.text}}}};
  return {{"error", {{"message", answer.text}, {"type", "server_error"}}}};
}

}  // namespace

// httplib compares header names without regard to case. A missing header and an empty one both
// read as "".
std::string RecordedRequest::header(const std::string& name) const {
  auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

// The handlers capture this and use the other members, so the server is made in the body, once
// those exist. The last argument of handle tells it which API's form to answer in.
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
    // The flag changes under the lock so that a stalled handler cannot test it, miss the
    // notification and then sleep on. The lock is given up before the server goes, as handlers
    // still running need it to finish.
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
  server_.reset();
}

// Queued answers are used first in, first out, one for each request the responder leaves open.
void FakeModelApi::answer(ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

// Returns a copy, because the server's threads may append while the caller reads.
std::vector<RecordedRequest> FakeModelApi::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Searches in arrival order and stops at the first match, so a conversation sent again with more
// turns does not change the result. An empty string means a result without text, nullopt that no
// request carried one.
std::optional<std::string> FakeModelApi::tool_result_text(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const auto& request : requests_) {
    if (!request.body.is_object()) continue;
    for (const auto& message : request.body.value("messages", Json::array())) {
      const Json& content = message.is_object() ? message.value("content", Json()) : Json();
      if (!content.is_array()) continue;
      for (const auto& block : content) {
        if (!block.is_object() || block.value("type", "") != "tool_result" || block.value("tool_use_id", "") != id)
          continue;
        const Json& result = block.value("content", Json());
        if (result.is_string()) return result.get<std::string>();
        std::string text;
        // Blocks "a" and "b" give "ab"; a block without text adds nothing, and a missing content
        // is null, which loops zero times.
        for (const auto& item : result)
          if (item.is_object()) text += item.value("text", "");
        return text;
      }
    }
  }
  return std::nullopt;
}

void FakeModelApi::respond_with(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

// An empty path turns the log off, since next_answer tests for that.
void FakeModelApi::log_requests_to(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  request_log_ = path;
}

ScriptedAnswer FakeModelApi::next_answer(const httplib::Request& request, const Json& body) {
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    // Recording comes first, so requests() shows a request even while its responder is still at
    // work.
    requests_.push_back({request.path, request.headers, body});
    // The copy lets respond_with replace the responder while this request is still using the old
    // one.
    responder = responder_;
  }
  // Outside the lock: a responder may read files or take its time.
  std::optional<ScriptedAnswer> answer = responder ? responder(body) : std::nullopt;
  std::lock_guard lock(mutex_);
  // The queue is touched only when the responder gave nothing, so its answers wait for a request
  // that needs them.
  if (!answer && !answers_.empty()) {
    answer = std::move(answers_.front());
    answers_.pop_front();
  }
  // The lock is still held here, which keeps the lines of concurrent requests from mixing.
  if (!request_log_.empty()) {
    Json calls = Json::array();
    for (const auto& call : answer.value_or(ScriptedAnswer{}).tool_calls)
      calls.push_back({{"id", call.id}, {"name", call.name}, {"input", call.args}});
    Json line{{"path", request.path},
              {"tool_results", last_tool_results(body)},
              {"answer", {{"text", answer.value_or(ScriptedAnswer{}).text}, {"tool_calls", calls}}}};
    // Indent -1 keeps the JSON on one line, and the replace handler substitutes invalid UTF-8
    // where dump() would otherwise throw. The temporary stream closes after each line, so a reader
    // sees it at once.
    std::ofstream(request_log_, std::ios::app) << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  }
  // With no responder answer and an empty queue, the client gets status 200 with empty text
  // instead of an error.
  return answer.value_or(ScriptedAnswer{});
}

void FakeModelApi::handle(const httplib::Request& request, httplib::Response& response, bool anthropic) {
  // With exceptions off, a malformed body becomes a discarded value; it is still recorded and
  // answered.
  Json body = Json::parse(request.body, nullptr, false);
  ScriptedAnswer answer = next_answer(request, body);
  // An error status wins over stream and stall: the client gets a plain JSON error even if it
  // asked for a stream.
  if (answer.status != 200) {
    response.status = static_cast<int>(answer.status);
    response.set_content(error_body(answer, anthropic).dump(), "application/json");
    return;
  }
  // value() throws on anything but an object, so the type is tested first.
  const bool stream = body.is_object() && body.value("stream", false);
  if (!stream) {
    response.set_content((anthropic ? anthropic_body(answer) : openai_body(answer)).dump(), "application/json");
    return;
  }
  std::vector<std::string> events = anthropic ? anthropic_events(answer) : openai_events(answer);
  // What gets through before the stall depends on the API: half the text for OpenAI, message_start
  // for Anthropic.
  if (answer.stall) return stall_forever(response, events.front());
  std::string text;
  for (const auto& event : events) text += event;
  response.set_content(text, "text/event-stream");
}

// httplib calls the provider repeatedly after handle has returned, so the first event is captured
// by value. The first call writes it and the second blocks until the destructor releases it.
void FakeModelApi::stall_forever(httplib::Response& response, std::string first_event) {
  response.set_chunked_content_provider("text/event-stream", [this, first_event, sent = false](
                                                                 std::size_t, httplib::DataSink& sink) mutable {
    if (!sent) {
      sent = true;
      return sink.write(first_event.data(), first_event.size());
    }
    std::unique_lock lock(mutex_);
    // Waiting gives up mutex_, so other requests can be recorded and answered meanwhile.
    released_cv_.wait(lock, [this] { return released_; });
    // Returning false without sink.done() breaks the response off, so the client never sees a
    // regular end.
    return false;
  });
}

// The URL strings are declared before the environment members that take their c_str(), so they are
// built first and destroyed last.
ModelApiEnvironment::ModelApiEnvironment(const FakeModelApi& api, const char* openai_key, const char* anthropic_key)
    : openai_url_(api.openai_base_url()),
      anthropic_url_(api.anthropic_base_url()),
      openai_key_("OPENAI_API_KEY", openai_key),
      anthropic_key_("ANTHROPIC_API_KEY", anthropic_key),
      openai_base_("OPENAI_BASE_URL", openai_url_.c_str()),
      anthropic_base_("ANTHROPIC_BASE_URL", anthropic_url_.c_str()) {}

}  // namespace rirorer::chat::testing
