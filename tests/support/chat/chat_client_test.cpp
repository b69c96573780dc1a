// The chat-model client against an in-test server that speaks both model
// APIs: request shape, plain and streamed answers, tool calls, structured
// output, error answers and a stream that stalls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/chat/anthropic_chat.hpp"
#include "support/chat/openai_chat.hpp"
#include "support/core/json_value.hpp"
#include "support/http/curl_http_client.hpp"
#include "support/http/errors.hpp"
#include "testing/support/chat/fake_model_api.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::chat {
namespace {

using Json = core::Json;
using testing::FakeModelApi;
using testing::ScriptedAnswer;
using ::testing::ElementsAre;

// Records every callback event as one line.
class EventLog final : public CallbackHandler {
 public:
  // The prompts are dumped as a JSON array, which escapes line breaks, so the entry stays on one
  // line whatever a prompt contains.
  void on_llm_start(const Json& serialized, const std::vector<std::string>& prompts) override {
    lines.push_back("llm_start " + serialized["name"].get<std::string>() + " " + Json(prompts).dump());
  }
  void on_llm_new_token(std::string_view token) override { lines.push_back("token " + std::string(token)); }
  void on_llm_end(const ChatResult& response) override { lines.push_back("llm_end " + response.message.content); }
  void on_llm_error(const std::exception& error) override { lines.push_back(std::string("llm_error ") + error.what()); }
  void on_chain_start(const Json&, const Json& inputs) override { lines.push_back("chain_start " + inputs.dump()); }
  void on_chain_end(const Json& outputs) override { lines.push_back("chain_end " + outputs.dump()); }
  void on_chain_error(const std::exception& error) override {
    lines.push_back(std::string("chain_error ") + error.what());
  }
  std::vector<std::string> lines;
};

// Picks the client class that the fixture builds and the body layout that a test expects.
enum class Api { OpenAI, Anthropic };

// One parameter set: `model` is put into the options, while `path` is only compared with what the
// server received.
struct ApiCase {
  std::string name;
  Api api;
  std::string model;
  std::string path;
};

void PrintTo(const ApiCase& c, std::ostream* out) { *out << c.name; }

// GoogleTest accepts only letters, digits and underscores in these suffixes and needs them to be
// unique, so the names in kApis write a version as 4_8, without dots or dashes.
std::string case_name(const ::testing::TestParamInfo<ApiCase>& info) { return info.param.name; }

const std::vector<ApiCase> kApis = {
    {"openai_gpt_4o", Api::OpenAI, "gpt-4o-2024-08-06", "/v1/chat/completions"},
    {"openai_o1_preview", Api::OpenAI, "o1-preview", "/v1/chat/completions"},
    {"anthropic_opus_4_8", Api::Anthropic, "claude-opus-4-8", "/v1/messages"},
    {"anthropic_sonnet_5", Api::Anthropic, "claude-sonnet-5", "/v1/messages"},
};

// Runs each TEST_P once per entry of kApis. A test queues answers on api_, builds a client with
// model(), invokes it, then inspects the recorded requests, events_ and secrets_. Members are
// initialised in the order of their declaration, so api_ has to stay above environment_, whose
// constructor takes it.
class ChatClientTest : public ::testing::TestWithParam<ApiCase> {
 protected:
  // Keys and endpoints come from the environment, as in production.
  ChatClientTest() : environment_(api_, "sk-test-openai", "sk-test-anthropic") {}

  // Builds a fresh client for the current API. Clients made in one test share events_ and
  // secrets_, so their entries accumulate across calls.
  std::unique_ptr<ChatModel> model(bool streaming, std::optional<core::Seconds> timeout = std::nullopt,
                                   std::optional<double> temperature = std::nullopt) {
    ChatModelOptions options;
    options.model = GetParam().model;
    options.streaming = streaming;
    options.callbacks = {events_};
    options.timeout = timeout;
    options.temperature = temperature;
    // The callback captures the fixture, so a client must not outlive the test that made it.
    options.on_secret = [this](const std::string& key) { secrets_.push_back(key); };
    auto http = std::make_shared<http::CurlHttpClient>();
    if (GetParam().api == Api::OpenAI) return std::make_unique<ChatOpenAI>(http, options);
    // Set after the OpenAI branch has returned, so only the Anthropic client gets this extra
    // header.
    options.default_headers = {{"anthropic-beta", "tools-2024-04-04"}};
    return std::make_unique<ChatAnthropic>(http, options);
  }

  FakeModelApi api_;
  testing::ModelApiEnvironment environment_;
  std::shared_ptr<EventLog> events_ = std::make_shared<EventLog>();
  std::vector<std::string> secrets_;
};

INSTANTIATE_TEST_SUITE_P(Apis, ChatClientTest, ::testing::ValuesIn(kApis), case_name);

// The two APIs differ in where the system text goes: OpenAI keeps it as the first entry of
// "messages", while Anthropic takes it as a top-level "system" field and leaves only the human
// turn in the list. ElementsAre on secrets_ also requires that the key is reported exactly once,
// and that the other API's key is not reported.
TEST_P(ChatClientTest, SendsTheRequestOfItsApiWithKeyModelAndHeaders) {
  api_.answer({"hello", {}});
  model(true)->invoke({system_message("Be brief."), human_message("Hi")});

  auto requests = api_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.path, GetParam().path);
  EXPECT_EQ(request.body["model"], GetParam().model);
  EXPECT_EQ(request.body["stream"], true);
  EXPECT_FALSE(request.body.contains("temperature"));
  if (GetParam().api == Api::OpenAI) {
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test-openai");
    EXPECT_EQ(request.body["messages"], Json::parse(R"([{"role":"system","content":"Be brief."},
                                                        {"role":"user","content":"Hi"}])"));
    EXPECT_THAT(secrets_, ElementsAre("sk-test-openai"));
  } else {
    EXPECT_EQ(request.header("x-api-key"), "sk-test-anthropic");
    EXPECT_EQ(request.header("anthropic-beta"), "tools-2024-04-04");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.body["system"], "Be brief.");
    EXPECT_EQ(request.body["messages"], Json::parse(R"([{"role":"user","content":"Hi"}])"));
    EXPECT_FALSE(request.body.contains("stop_sequences"));
    EXPECT_THAT(secrets_, ElementsAre("sk-test-anthropic"));
  }
}

// Zero is a setting too; without one the body names none (the first test).
TEST_P(ChatClientTest, TemperatureIsSentWhenSet) {
  // 0.0 would be lost by a check for a non-zero value. All three numbers have exact binary forms,
  // so comparing them with == after the trip through JSON text is sound.
  for (double temperature : {1.0, 0.25, 0.0}) {
    api_.answer({"warm", {}});
    model(false, std::nullopt, temperature)->invoke({human_message("Hi")});
    const Json body = api_.requests().back().body;
    ASSERT_TRUE(body.contains("temperature")) << temperature;
    EXPECT_EQ(body["temperature"].get<double>(), temperature);
  }
}

TEST_P(ChatClientTest, PlainReplyComesBackAsOneAiMessage) {
  api_.answer({"plain answer", {}});
  Message reply = model(false)->invoke({human_message("Hi")});

  EXPECT_EQ(reply, ai_message("plain answer"));
  // Leaving "stream" out and sending it as false are both accepted, since the lookup falls back to
  // false.
  EXPECT_FALSE(api_.requests()[0].body.value("stream", false));
  EXPECT_THAT(events_->lines, ElementsAre(::testing::StartsWith("llm_start Chat"), "llm_end plain answer"));
}

TEST_P(ChatClientTest, StreamedReplyIsAssembledFromItsEventsAndEachTokenReachesTheCallbacks) {
  api_.answer({"streamed answer", {}});
  Message reply = model(true)->invoke({human_message("Hi")});

  EXPECT_EQ(reply, ai_message("streamed answer"));
  // The 15 characters of the answer arrive in two pieces, 7 and 8 long, and both token events must
  // come before the end event, which carries the joined text.
  EXPECT_THAT(events_->lines, ElementsAre(::testing::StartsWith("llm_start"), "token streame", "token d answer",
                                          "llm_end streamed answer"));
}

TEST_P(ChatClientTest, ToolCallsAreOfferedAndReadBackStreamedOrNot) {
  const ToolSpec tool{"read_file", "Reads a file", Json::parse(R"({"type":"object","properties":{"path":{"type":"string"}}})")};
  // The same call serves as the scripted answer and as an earlier assistant turn, so one value
  // checks both reading and writing. The space in the path must survive both ways.
  const ToolCall call{"call_1", "read_file", {{"path", "src/a b.cpp"}}};
  for (bool streaming : {false, true}) {
    api_.answer({"", {call}});
    auto bound = model(streaming)->bind_tools({tool});
    Message reply = bound->invoke({human_message("Read it"), ai_message("", {call}), tool_message("text", "call_1")});
    EXPECT_EQ(reply.tool_calls, std::vector<ToolCall>{call}) << "streaming " << streaming;
  }
  // Only the last request is examined, which is the streamed one. OpenAI carries the arguments as
  // a string of JSON text, hence the dump(), while Anthropic carries them as an object, and its
  // tool result is a content block instead of a message with a role of its own.
  const Json body = api_.requests().back().body;
  if (GetParam().api == Api::OpenAI) {
    EXPECT_EQ(body["tools"][0]["function"]["name"], "read_file");
    EXPECT_EQ(body["messages"][1]["tool_calls"][0]["function"]["arguments"], call.args.dump());
    EXPECT_EQ(body["messages"][2], Json::parse(R"({"role":"tool","content":"text","tool_call_id":"call_1"})"));
  } else {
    EXPECT_EQ(body["tools"][0]["input_schema"], tool.parameters);
    EXPECT_EQ(body["messages"][1]["content"][0]["input"], call.args);
    EXPECT_EQ(body["messages"][2]["content"][0],
              Json::parse(R"({"type":"tool_result","tool_use_id":"call_1","content":"text"})"));
  }
}

// Naming a tool in bind_tools adds a "tool_choice" in the API's own form. Without the name the
// field must be missing altogether, so the model may answer freely. The two queued answers serve
// the two calls in order.
TEST_P(ChatClientTest, ABoundToolCanBeForced) {
  const ToolSpec tool{"Grade", "Grades", Json::parse(R"({"type":"object","properties":{}})")};
  api_.answer({"", {{"call_1", "Grade", Json::object()}}});
  api_.answer({"free", {}});
  model(false)->bind_tools({tool}, "Grade")->invoke({human_message("Grade it")});
  model(false)->bind_tools({tool})->invoke({human_message("Grade it")});

  const auto requests = api_.requests();
  if (GetParam().api == Api::OpenAI) {
    EXPECT_EQ(requests[0].body["tool_choice"], Json::parse(R"({"type":"function","function":{"name":"Grade"}})"));
  } else {
    EXPECT_EQ(requests[0].body["tool_choice"], Json::parse(R"({"type":"tool","name":"Grade"})"));
  }
  EXPECT_FALSE(requests[1].body.contains("tool_choice"));
}

// A message's id is the conversation's own; a remove marker is refused
// before any request goes out.
TEST_P(ChatClientTest, MessageIdsStayHomeAndARemoveMarkerIsNeverSent) {
  // One answer is enough for both invokes, because the second must throw before it reaches the
  // server. The request count of 1 at the end proves that.
  api_.answer({"ok", {}});
  Message asked = human_message("Hi");
  asked.id = "human_1";
  Message earlier = ai_message("Hello");
  earlier.id = "summary_1700000000";
  model(false)->invoke({asked, earlier, human_message("Again")});
  const Json sent = api_.requests().back().body["messages"];
  ASSERT_EQ(sent.size(), 3u);
  for (const Json& message : sent) EXPECT_FALSE(message.contains("id")) << message.dump();

  Message marker;
  marker.role = Role::Remove;
  marker.id = "__remove_all__";
  EXPECT_THROW(model(false)->invoke({marker, human_message("Hi")}), core::InvalidValueError);
  EXPECT_EQ(api_.requests().size(), 1u);
  // The refusal still goes through the callbacks, so a handler hears of a failure that caused no
  // request.
  EXPECT_THAT(events_->lines.back(), ::testing::StartsWith("llm_error A remove marker"));
}

// Writes "<tag> <event> <model name>" into a log it shares with others.
class TaggedEvents final : public CallbackHandler {
 public:
  // Handlers given the same vector write into one sequence, which makes their order relative to
  // each other visible.
  TaggedEvents(std::string tag, std::shared_ptr<std::vector<std::string>> lines)
      : tag_(std::move(tag)), lines_(std::move(lines)) {}
  void on_llm_start(const Json& serialized, const std::vector<std::string>&) override {
    lines_->push_back(tag_ + " start " + serialized["name"].get<std::string>());
  }
  void on_llm_end(const ChatResult& response) override { lines_->push_back(tag_ + " end " + response.message.content); }

 private:
  std::string tag_;
  std::shared_ptr<std::vector<std::string>> lines_;
};

// Each conversation runs to its end before the next one starts, and the client's own handlers are
// told before those passed with the call. The run name "GenerateCandidates" reaches only the
// call's handlers; the client's own still see the serialized name. Two conversations, two handlers
// and two events each give the eight lines expected.
TEST_P(ChatClientTest, GenerateSendsOneRequestPerConversationInOrder) {
  api_.answer({"first answer", {}});
  api_.answer({"second answer", {}});
  auto lines = std::make_shared<std::vector<std::string>>();
  ChatModelOptions options;
  options.model = GetParam().model;
  options.callbacks = {std::make_shared<TaggedEvents>("own", lines)};
  auto http = std::make_shared<http::CurlHttpClient>();
  std::unique_ptr<ChatModel> chat;
  if (GetParam().api == Api::OpenAI) chat = std::make_unique<ChatOpenAI>(http, options);
  else chat = std::make_unique<ChatAnthropic>(http, options);
  // Read from the client because the name can differ between the two classes.
  const std::string own_name = chat->serialized()["name"];

  const std::vector<ChatResult> results =
      chat->generate({{human_message("one")}, {human_message("two")}},
                     {{std::make_shared<TaggedEvents>("call", lines)}, "GenerateCandidates"});

  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].message, ai_message("first answer"));
  EXPECT_EQ(results[1].message, ai_message("second answer"));
  const auto requests = api_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body["messages"][0]["content"], "one");
  EXPECT_EQ(requests[1].body["messages"][0]["content"], "two");
  EXPECT_THAT(*lines, ElementsAre("own start " + own_name, "call start GenerateCandidates", "own end first answer",
                                  "call end first answer", "own start " + own_name, "call start GenerateCandidates",
                                  "own end second answer", "call end second answer"));
}

TEST_P(ChatClientTest, StructuredOutputReturnsTheObjectOfTheSchemaInsideAChain) {
  const Json schema = Json::parse(
      R"({"title":"Verdict","type":"object","properties":{"ok":{"type":"boolean"}},"required":["ok"]})");
  const Json verdict = {{"ok", true}};
  // The object travels differently: for OpenAI it is the reply text, {"ok":true}, while for
  // Anthropic it is the input of a call to a tool named after the schema's title. Callers get the
  // same value either way.
  if (GetParam().api == Api::OpenAI) api_.answer({verdict.dump(), {}});
  else api_.answer({"", {{"toolu_1", "Verdict", verdict}}});

  auto chat = model(true);
  EXPECT_EQ(chat->with_structured_output(schema).invoke({human_message("Judge")}), verdict);

  const Json body = api_.requests()[0].body;
  if (GetParam().api == Api::OpenAI) {
    EXPECT_EQ(body["response_format"]["json_schema"]["schema"], schema);
  } else {
    EXPECT_EQ(body["tool_choice"], Json::parse(R"({"type":"tool","name":"Verdict"})"));
    EXPECT_EQ(body["tools"][0]["input_schema"], schema);
  }
  // The chain events must enclose everything else in the log, so they are checked at its two ends.
  // The input is rendered as role and text, "human: Judge".
  EXPECT_EQ(events_->lines.front(), R"(chain_start {"input":["human: Judge"]})");
  EXPECT_EQ(events_->lines.back(), R"(chain_end {"output":{"ok":true}})");
}

TEST_P(ChatClientTest, ErrorStatusIsAnApiErrorWithTheServersMessage) {
  for (bool streaming : {false, true}) {
    api_.answer({"model overloaded", {}, 529});
    try {
      model(streaming)->invoke({human_message("Hi")});
      // Records a failure without leaving the loop, so the streamed case still runs if the plain
      // one returns normally. An exception of another type passes the handler and fails the test.
      ADD_FAILURE() << "no error, streaming " << streaming;
    } catch (const ChatApiError& error) {
      EXPECT_EQ(error.status(), 529);
      EXPECT_STREQ(error.what(), "Error code: 529 - model overloaded");
    }
  }
  EXPECT_EQ(events_->lines.back(), "llm_error Error code: 529 - model overloaded");
}

// The answer starts with status 200 and then stalls, so the failure comes while the reply is being
// read. With a limit of 0.3 seconds the call must end in ReadTimeout, and the callbacks must hear
// of it as well.
TEST_P(ChatClientTest, StalledStreamEndsTheCallWithATimeOut) {
  api_.answer({"never finished", {}, 200, true});
  auto chat = model(true, core::Seconds{0.3});
  EXPECT_THROW(chat->invoke({human_message("Hi")}), http::ReadTimeout);
  EXPECT_THAT(events_->lines.back(), ::testing::StartsWith("llm_error Read timed out"));
}

// Both variables are held clear, since a value from the surrounding environment could hide the
// default. No request is made; only the resolved strings are compared. Cutting the final slash
// turns ".../v1/" into ".../v1", so a path that begins with a slash can be appended without
// doubling it.
TEST(ChatClientDefaults, EndpointDefaultsToThePublicApiAndDropsATrailingSlash) {
  rirorer::testing::ScopedEnv openai_base("OPENAI_BASE_URL", nullptr);
  rirorer::testing::ScopedEnv anthropic_base("ANTHROPIC_BASE_URL", nullptr);
  ChatModelOptions options;
  EXPECT_EQ(resolve_base_url(options, "OPENAI_BASE_URL", "https://api.openai.com/v1"), "https://api.openai.com/v1");
  options.base_url = "http://127.0.0.1:1/v1/";
  EXPECT_EQ(resolve_base_url(options, "OPENAI_BASE_URL", "https://api.openai.com/v1"), "http://127.0.0.1:1/v1");
}

// Tokens are fragments, not words, so nothing may be put between them: "Hel" and "lo" must give
// "Hello", with no space or line break.
TEST(StreamingStdOutCallback, WritesEachTokenAsItArrives) {
  std::ostringstream out;
  StreamingStdOutCallbackHandler handler(out);
  handler.on_llm_new_token("Hel");
  handler.on_llm_new_token("lo");
  EXPECT_EQ(out.str(), "Hello");
}

}  // namespace
}  // namespace rirorer::chat
