// The tool-calling agent against the model API on loopback: the messages a
// run adds, the step bound, tools that fail or do not exist, the prompt hook,
// and the tool node on its own.
#include "workflow/graph/tool_agent.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/chat/openai_chat.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/http/curl_http_client.hpp"
#include "testing/support/chat/fake_model_api.hpp"
#include "workflow/model/message.hpp"

namespace rirorer::workflow::graph_utils {
namespace {

using Json = core::Json;
using chat::testing::ScriptedAnswer;

// The message is moved into a shared const object, so a test can compare pointers later and see
// whether a run kept the very object it was given.
state::MessagePtr tool_agent_entry(chat::Message message) {
  return std::make_shared<const model::Message>(std::move(message));
}

// The one required argument is the string `q`, the same key that tool_agent_call fills in and that
// the lookup tool reads.
chat::ToolSpec tool_agent_spec(const std::string& name) {
  return {name, "Looks " + name + " up",
          Json{{"type", "object"},
               {"properties", {{"q", {{"type", "string"}}}}},
               {"required", Json::array({"q"})}}};
}

// "lookup" answers "found <q>"; "broken" always fails.
std::vector<AgentTool> tool_agent_tools() {
  // lookup reads `q` with at() and get, so a call without a string there would throw. The lambda
  // of broken spells out its return type because a body that only throws would deduce void.
  return {
      {tool_agent_spec("lookup"), [](const core::Json& args) { return "found " + args.at("q").get<std::string>(); }},
      {tool_agent_spec("broken"),
       [](const core::Json&) -> std::string { throw core::InvalidValueError("the disk is on fire"); }},
  };
}

// With the default `q`, lookup answers "found cart", the text most expectations below look for.
chat::ToolCall tool_agent_call(const std::string& id, const std::string& name, const std::string& q = "cart") {
  return {id, name, Json{{"q", q}}};
}

class ToolAgentTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so api_ can give its loopback address
  // before the client is created.
  ToolAgentTest() {
    chat::ChatModelOptions options;
    options.model = "gpt-4o";
    options.api_key = "sk-tool-agent-test";
    options.base_url = api_.openai_base_url();
    model_ = std::make_shared<chat::ChatOpenAI>(std::make_shared<http::CurlHttpClient>(), options);
  }

  // Each run gets a fresh tool list. The default limit of 100 is the number the recursion test
  // halves.
  AgentMessages run(const AgentMessages& messages, const PromptHook& hook = nullptr, int limit = 100) {
    return run_tool_agent(*model_, tool_agent_tools(), hook, messages, graph::RunConfig{.recursion_limit = limit});
  }

  // The roles and texts the API received in request `i`.
  std::vector<std::pair<std::string, std::string>> received(std::size_t i) const {
    // The requests are held in a local because the loop takes references into them. An index past
    // the last recorded request makes at() throw. Content that is not a string is given as "", so
    // a null and an empty text look alike here.
    std::vector<std::pair<std::string, std::string>> out;
    const auto requests = api_.requests();
    for (const auto& message : requests.at(i).body.at("messages"))
      out.emplace_back(message.at("role").get<std::string>(),
                       message.at("content").is_string() ? message.at("content").get<std::string>() : "");
    return out;
  }

  // Members are destroyed in reverse order, so model_ lets go of its client before the fake API
  // goes away. Keep this one declared first.
  chat::testing::FakeModelApi api_;
  std::shared_ptr<chat::ChatModel> model_;
};

TEST_F(ToolAgentTest, AToolCallThenAnAnswerGivesInputAnswerResultAnswer) {
  // Answers are used up in the order they are queued: the first request gets the tool call, the
  // second the closing text.
  api_.answer({"", {tool_agent_call("call_1", "lookup")}});
  api_.answer({"The cart is in src/cart.js", {}});
  const AgentMessages input{tool_agent_entry(chat::human_message("Where is the cart?"))};

  const AgentMessages out = run(input);

  EXPECT_EQ(plain_messages(out),
            (std::vector<chat::Message>{chat::human_message("Where is the cart?"),
                                        chat::ai_message("", {tool_agent_call("call_1", "lookup")}),
                                        chat::tool_message("found cart", "call_1", "lookup"),
                                        chat::ai_message("The cart is in src/cart.js")}));
  // Comparing shared pointers compares addresses, so an equal copy would pass the check on the
  // contents above and still fail here.
  EXPECT_EQ(out.front(), input.front()) << "the input messages are kept, not copied";
  const auto requests = api_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const Json& offered = requests[0].body.at("tools");
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].at("function").at("name"), "lookup");
  // The second request repeats the conversation so far, so its last message is the tool's result,
  // and the id ties it to the call the model made.
  const Json& result = requests[1].body.at("messages").back();
  EXPECT_EQ(result.at("role"), "tool");
  EXPECT_EQ(result.at("tool_call_id"), "call_1");
  EXPECT_EQ(result.at("content"), "found cart");
}

TEST_F(ToolAgentTest, AModelThatAlwaysAsksForAToolEndsAtTheRecursionLimitAfterHalfAsManyCalls) {
  // The same call answers each request, so the model never gives the plain answer that would end
  // the run.
  api_.respond_with([](const Json&) -> std::optional<ScriptedAnswer> {
    return ScriptedAnswer{"", {tool_agent_call("call_again", "lookup")}};
  });
  const AgentMessages input{tool_agent_entry(chat::human_message("Look forever"))};

  EXPECT_THROW(run(input), graph::GraphRecursionError);
  // One round takes two steps, the model and then the tools, so a limit of 100 steps leaves room
  // for 100 / 2 = 50 model requests.
  EXPECT_EQ(api_.requests().size(), 50u);
}

TEST_F(ToolAgentTest, AFailingToolAndAnUnknownToolAnswerErrorTextsAndTheRunGoesOn) {
  // One answer asks for three tools, with the two failures in front, so the result of c3 shows
  // that an error does not stop the calls after it.
  api_.answer({"", {tool_agent_call("c1", "broken"), tool_agent_call("c2", "teleport"), tool_agent_call("c3", "lookup")}});
  api_.answer({"Done anyway", {}});

  const AgentMessages out = run({tool_agent_entry(chat::human_message("Try everything"))});

  // The six are the question, the AI message with the three calls, one result per call and the
  // final answer. The size is asserted first because the lines below index up to 5.
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(*out[2], chat::tool_message("Error: the disk is on fire", "c1", "broken"));
  EXPECT_EQ(*out[3], chat::tool_message("Error: teleport is not a valid tool.", "c2", "teleport"));
  EXPECT_EQ(*out[4], chat::tool_message("found cart", "c3", "lookup"));
  EXPECT_EQ(*out[5], chat::ai_message("Done anyway"));
  ASSERT_EQ(api_.requests().size(), 2u);
  // Without a hook the request starts with the user's message at 0 and the assistant's at 1, so
  // the first tool result is at 2.
  EXPECT_EQ(received(1).at(2), (std::pair<std::string, std::string>{"tool", "Error: the disk is on fire"}));
}

TEST_F(ToolAgentTest, TheHooksListIsWhatTheModelReceivesAndIsNotKept) {
  api_.answer({"", {tool_agent_call("call_1", "lookup")}});
  api_.answer({"Found it", {}});
  std::vector<std::size_t> seen_sizes;
  // The hook records how many messages it is shown, then wraps them between a system message and a
  // count that changes from one call to the next.
  const PromptHook hook = [&seen_sizes](const AgentMessages& messages) {
    seen_sizes.push_back(messages.size());
    std::vector<chat::Message> input{chat::system_message("Be brief")};
    for (const auto& message : messages) input.push_back(*message);
    // Each finished round adds a call and a result to the one question, so integer division gives
    // the number of rounds: 1 / 2 = 0, then 3 / 2 = 1.
    input.push_back(chat::human_message("Files read so far: " + std::to_string(messages.size() / 2)));
    return input;
  };

  const AgentMessages out = run({tool_agent_entry(chat::human_message("Find the cart"))}, hook);

  // The second call sees the question, the tool call and its result. Had the hook's two extra
  // messages been kept, the size would be above 3.
  EXPECT_EQ(seen_sizes, (std::vector<std::size_t>{1, 3}));
  using Turn = std::pair<std::string, std::string>;
  EXPECT_EQ(received(0), (std::vector<Turn>{{"system", "Be brief"},
                                            {"user", "Find the cart"},
                                            {"user", "Files read so far: 0"}}));
  EXPECT_EQ(received(1), (std::vector<Turn>{{"system", "Be brief"},
                                            {"user", "Find the cart"},
                                            {"assistant", ""},
                                            {"tool", "found cart"},
                                            {"user", "Files read so far: 1"}}));
  EXPECT_EQ(plain_messages(out),
            (std::vector<chat::Message>{chat::human_message("Find the cart"),
                                        chat::ai_message("", {tool_agent_call("call_1", "lookup")}),
                                        chat::tool_message("found cart", "call_1", "lookup"),
                                        chat::ai_message("Found it")}));
}

TEST_F(ToolAgentTest, AFailedModelCallPassesOut) {
  api_.answer({"", {tool_agent_call("call_1", "lookup")}});
  // The third field is the HTTP status. Unlike a tool's exception, which turns into an error text
  // for the model, this failure leaves the run as an exception.
  api_.answer({"overloaded", {}, 500});

  EXPECT_THROW(run({tool_agent_entry(chat::human_message("Find the cart"))}), chat::ChatApiError);
  // One request for the tool call and one that failed: a repeated attempt would raise the count.
  EXPECT_EQ(api_.requests().size(), 2u);
}

struct ToolCallCase {
  std::string name;
  chat::ToolCall call;
  std::string answer;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name in
// place of the raw bytes.
void PrintTo(const ToolCallCase& c, std::ostream* out) { *out << c.name; }

class RunToolCallsTest : public ::testing::TestWithParam<ToolCallCase> {};

TEST_P(RunToolCallsTest, AnswersEachCallTiedToItAndNamingTheTool) {
  const ToolCallCase& c = GetParam();
  const AgentMessages out = run_tool_calls(tool_agent_tools(), chat::ai_message("", {c.call}));
  ASSERT_EQ(out.size(), 1u);
  // The whole message is compared, so the text, the call's id and the tool's name must all be
  // right.
  EXPECT_EQ(*out[0], chat::tool_message(c.answer, c.call.id, c.call.name));
}

// The unknown name starts with the known one, so a lookup by prefix would wrongly find a tool. The
// case names become part of the test names, which must be unique and may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Calls, RunToolCallsTest,
    ::testing::Values(ToolCallCase{"known_tool", tool_agent_call("a", "lookup", "src/a.js"), "found src/a.js"},
                      ToolCallCase{"throwing_tool", tool_agent_call("b", "broken"), "Error: the disk is on fire"},
                      ToolCallCase{"unknown_tool", tool_agent_call("c", "lookup_all"),
                                   "Error: lookup_all is not a valid tool."}),
    [](const auto& info) { return info.param.name; });

// Both calls go to the same tool, so only their arguments can show whether the results were
// swapped.
TEST(RunToolCallsOrderTest, ResultsFollowTheCallsOrderAndNoCallsGiveNone) {
  const AgentMessages out = run_tool_calls(
      tool_agent_tools(), chat::ai_message("", {tool_agent_call("x", "lookup", "one"), tool_agent_call("y", "lookup", "two")}));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]->content, "found one");
  EXPECT_EQ(out[1]->content, "found two");
  EXPECT_TRUE(run_tool_calls(tool_agent_tools(), chat::ai_message("no calls")).empty());
}

}  // namespace
}  // namespace rirorer::workflow::graph_utils
