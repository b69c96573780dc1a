// The chat-model diff generator against the model API on loopback: the
// request it sends, the answer it keeps, and two runs on one conversation.
#include "workflow/node_action/agent/changes_generator/ai_changes_generator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "support/graph/graph.hpp"
#include "workflow/node_action/agent/chat_node_test_fixture.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ::testing::ElementsAre;

// Checks the node that asks the chat model for a unified diff, from the prompt it sends to the
// state update it returns. Answers are queued on the fake API first and used up in order, one for
// each invoke. Direct calls show the request bodies and the raw update, and the final test runs
// one node twice inside a graph to show how the two updates merge. The system text below is
// compared in full, so any change to the prompt wording has to be repeated here.
constexpr const char* kDiffWriterSystemText =
    "You are a Principal-level Software Engineer Specialist in NodeJs and Javascript. You main goal is to implement "
    "a given feature.\nWrite a unified diff.\n";

// Builds the expected user message, in which only the error text varies. An empty argument still
// leaves the label with empty quotes, ending in: Errors: "".
std::string generator_human_text(const std::string& errors) {
  return std::string("Project description: \"A shop\" \nReviewed files: \"") + kChatNodeFilesInChat +
         "\" \nDo not change files that you did not review. \nFeature: \"Add a cart\" \nErrors: \"" + errors + "\".";
}

using AiChangesGeneratorTest = ChatNodeTest;

// The node object is reused with a changed state, so the second request also shows that the error
// text is read on each call and not fixed at construction.
TEST_F(AiChangesGeneratorTest, SendsTheDiffWriterPromptWithTheErrorsFieldEmptyOrFilled) {
  api_.answer({"--- a/src/app.js", {}});
  api_.answer({"--- b/src/app.js", {}});
  AiChangesGenerator node(chat_node_openai_model());
  state::AIGraphState state = chat_node_state();
  node.invoke(state);
  state.error = "SyntaxError: Unexpected token";
  node.invoke(state);

  const auto bodies = request_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // Comparing the whole array proves that exactly two messages are sent, system first, and that
  // the fixture's conversation is not among them.
  EXPECT_EQ(bodies[0]["messages"], core::Json::array({chat_node_wire_message("system", kDiffWriterSystemText),
                                                      chat_node_wire_message("user", generator_human_text(""))}));
  // Only the user message is compared here, since the error text is the one input that changed
  // between the two calls.
  EXPECT_EQ(bodies[1]["messages"][1], chat_node_wire_message("user", generator_human_text("SyntaxError: Unexpected token")));
  EXPECT_EQ(bodies[0]["model"], "gpt-4o-2024-08-06");
}

struct GeneratorAnswerCase {
  std::string name;
  std::string answer;
};

// Must stay in the struct's namespace so that googletest finds it and prints the case name on
// failure.
void PrintTo(const GeneratorAnswerCase& c, std::ostream* out) { *out << c.name; }

class GeneratorAnswerTest : public ChatNodeTest, public ::testing::WithParamInterface<GeneratorAnswerCase> {};

// Nothing is stripped or checked: whatever the model says is the diff.
TEST_P(GeneratorAnswerTest, AnswerGoesInAsItCame) {
  api_.answer({GetParam().answer, {}});
  const state::AIGraphState update = AiChangesGenerator(chat_node_openai_model()).invoke(chat_node_state());

  // The generator fills diff_content and the conversation and nothing else, even when the answer
  // is empty.
  EXPECT_THAT(graph::keys_present(update), ElementsAre("messages", "diff_content"));
  EXPECT_EQ(update.diff_content, GetParam().answer);
  ASSERT_EQ(update.messages->size(), 1u);
  EXPECT_EQ(*update.messages->front(), chat::ai_message(GetParam().answer));
}

// An empty answer still yields one message and a present, empty diff, and the fenced case keeps
// its backticks and its "diff" tag.
INSTANTIATE_TEST_SUITE_P(
    Answers, GeneratorAnswerTest,
    ::testing::Values(GeneratorAnswerCase{"empty", ""}, GeneratorAnswerCase{"prose", "I would rather not."},
                      GeneratorAnswerCase{"fenced_diff", "```diff\n--- a/src/app.js\n+++ b/src/app.js\n```"}),
    [](const auto& info) { return info.param.name; });

TEST_F(AiChangesGeneratorTest, TwoRunsOnOneConversationAppendTwoAnswersAndKeepTheSecond) {
  api_.answer({"first diff", {}});
  api_.answer({"second diff", {}});
  const auto node = std::make_shared<AiChangesGenerator>(chat_node_openai_model());
  graph::StateGraph<state::AIGraphState> g;
  // One shared node object is registered under two names, so each pass is its own step and the
  // edges fix their order.
  g.add_node("generate", node);
  g.add_node("generate_again", node);
  g.add_edge(graph::START, "generate");
  g.add_edge("generate", "generate_again");
  g.add_edge("generate_again", graph::END);
  const state::AIGraphState state = chat_node_state();
  const state::AIGraphState out = g.compile()->invoke(state);

  // One message from the fixture's state plus one answer from each run. Messages accumulate across
  // steps, while diff_content is overwritten.
  ASSERT_EQ(out.messages->size(), 3u);
  EXPECT_EQ(out.messages->at(0), state.messages->front());
  EXPECT_EQ(*out.messages->at(1), chat::ai_message("first diff"));
  EXPECT_EQ(*out.messages->at(2), chat::ai_message("second diff"));
  EXPECT_EQ(out.diff_content, "second diff");
  // Puts the two fields the node may change back to their input values and compares the rest at
  // once, so a write to some other compared field would show up without listing the fields here.
  state::AIGraphState unchanged = out;
  unchanged.messages = state.messages;
  unchanged.diff_content = state.diff_content;
  EXPECT_EQ(unchanged, state);
}

}  // namespace
}  // namespace rirorer::workflow::node_action
