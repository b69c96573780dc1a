// The plan nodes against the model API on loopback: what each sends, and the
// update each returns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/core/json_value.hpp"
#include "support/graph/graph.hpp"
#include "workflow/node_action/agent/ai_check_plan_changes.hpp"
#include "workflow/node_action/agent/ai_get_plan_changes.hpp"
#include "workflow/node_action/agent/chat_node_test_fixture.hpp"
#include "testing/workflow/node_action/agent/create_plan_text.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ::testing::ElementsAre;

// Runs the planning node and the plan-checking node against a scripted model API, then compares
// the recorded request bodies and the returned state updates. Each test queues its answer before
// invoking a node, because the node makes its request during that call. The planner is expected to
// send a single system prompt, whereas the checker sends the conversation followed by this
// question. Most tests call a node directly and see its partial update; the last one goes through
// a compiled graph to see the merged state.
constexpr const char* kPlanCheckQuestion =
    "Are you sure the changes are correct? Are they all that we need to implement the feature: \"Add a cart\"?Reply "
    "with |DONE| if you are sure, or provide a reason why changes are not correct and what is needed to make then "
    "ready.";

using PlanNodesTest = ChatNodeTest;

// The whole messages array is compared, so an extra conversation message in the request would fail
// the test just as a changed prompt would.
TEST_F(PlanNodesTest, PlanSendsOneSystemMessageAndNotTheConversation) {
  api_.answer({"1. Add src/cart.js", {}});
  const state::AIGraphState state = chat_node_state();
  AiGetPlanChanges node(chat_node_openai_model());
  const state::AIGraphState update = node.invoke(state);

  const auto bodies = request_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["messages"], core::Json::array({chat_node_wire_message("system", kCreatePlanText)}));
  // A direct call returns an update and not a full state: only the fields the node set are
  // present, and ElementsAre also fixes their order.
  EXPECT_THAT(graph::keys_present(update), ElementsAre("messages", "feature_changes"));
  ASSERT_EQ(update.messages->size(), 1u);
  // The same reply is stored twice, as a message for the conversation and as plain text in
  // feature_changes.
  EXPECT_EQ(*update.messages->front(), chat::ai_message("1. Add src/cart.js"));
  EXPECT_EQ(update.feature_changes, "1. Add src/cart.js");
}

TEST_F(PlanNodesTest, PlanWithEmptyTextsStillCallsTheModelOnce) {
  api_.answer({"Nothing to plan", {}});
  state::AIGraphState state;
  // The three texts are set but empty, which is different from leaving them absent.
  state.feature_prompt = "";
  state.project_description = "";
  state.project_tree = "";
  const state::AIGraphState update = AiGetPlanChanges(chat_node_openai_model()).invoke(state);

  const auto bodies = request_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  const std::string sent = bodies[0]["messages"][0]["content"];
  // With nothing to insert, the fixed parts of the prompt close up: the description leaves no
  // characters between "is: " and "You Need", and the feature leaves an empty pair of quotes.
  EXPECT_THAT(sent, ::testing::StartsWith("You are a senior Software Engineer, specialist in NodeJs/Js applications."
                                          "You work in a project whitch description is: You Need to develop a "
                                          "feature: \"\"."));
  EXPECT_THAT(sent, ::testing::HasSubstr("Here is the tree of files for the project:  \n"));
  EXPECT_EQ(update.feature_changes, "Nothing to plan");
}

// One scripted reply with the verdict expected from it; name becomes the suffix of the generated
// test name.
struct PlanCheckReplyCase {
  std::string name;
  std::string reply;
  bool correct;
};

// Found by argument-dependent lookup, so it has to stay in the namespace of the struct. It makes
// failure output show the case name in place of googletest's default dump of the value.
void PrintTo(const PlanCheckReplyCase& c, std::ostream* out) { *out << c.name; }

class PlanCheckReplyTest : public ChatNodeTest, public ::testing::WithParamInterface<PlanCheckReplyCase> {};

// The question sent to the model itself contains |DONE|, so the false cases also show that the
// verdict comes from the reply and not from the text of the request.
TEST_P(PlanCheckReplyTest, CorrectOnlyWhenTheMarkerStandsInTheReply) {
  api_.answer({GetParam().reply, {}});
  const state::AIGraphState update = AiCheckPlanChanges(chat_node_openai_model()).invoke(chat_node_state());

  EXPECT_THAT(graph::keys_present(update), ElementsAre("messages", "correct"));
  EXPECT_EQ(update.correct, GetParam().correct);
  ASSERT_EQ(update.messages->size(), 1u);
  EXPECT_EQ(*update.messages->front(), chat::ai_message(GetParam().reply));
}

// The match is a case-sensitive search for the marker with both bars, anywhere in the reply: "ok
// |DONE| then" counts, while "DONE" and "|done|" do not. The lambda's names must be unique and
// made of letters, digits or underscores, or googletest rejects them.
INSTANTIATE_TEST_SUITE_P(Replies, PlanCheckReplyTest,
                         ::testing::Values(PlanCheckReplyCase{"marker_alone", "|DONE|", true},
                                           PlanCheckReplyCase{"marker_inside_text", "ok |DONE| then", true},
                                           PlanCheckReplyCase{"word_without_bars", "done", false},
                                           PlanCheckReplyCase{"upper_case_word", "DONE", false},
                                           PlanCheckReplyCase{"marker_in_lower_case", "|done|", false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PlanNodesTest, PlanCheckOfAnEmptyConversationSendsTheQuestionAlone) {
  api_.answer({"|DONE|", {}});
  state::AIGraphState state = chat_node_state();
  // Replaces the fixture's conversation with a list that is present but empty, so the question is
  // the only message left to send.
  state.messages = std::vector<state::MessagePtr>{};
  AiCheckPlanChanges(chat_node_openai_model()).invoke(state);

  const auto bodies = request_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["messages"], core::Json::array({chat_node_wire_message("user", kPlanCheckQuestion)}));
}

// Run in a graph, so the conversation after the step is what the engine keeps.
TEST_F(PlanNodesTest, PlanCheckSendsTheConversationWithTheQuestionLastAndKeepsOnlyTheAnswer) {
  api_.answer({"Missing the checkout page", {}});
  state::AIGraphState state = chat_node_state();
  state.messages = std::vector<state::MessagePtr>{chat_node_message(chat::system_message("Plan carefully.")),
                                                  chat_node_message(chat::human_message("Add a cart")),
                                                  chat_node_message(chat::ai_message("1. Add src/cart.js"))};
  // START leads to the one node and that node leads to END, so the step runs exactly once.
  graph::StateGraph<state::AIGraphState> g;
  g.add_node("check_plan", std::make_shared<AiCheckPlanChanges>(chat_node_openai_model()));
  g.add_edge(graph::START, "check_plan");
  g.add_edge("check_plan", graph::END);
  const state::AIGraphState out = g.compile()->invoke(state);

  const auto bodies = request_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["messages"], core::Json::array({chat_node_wire_message("system", "Plan carefully."),
                                                      chat_node_wire_message("user", "Add a cart"),
                                                      chat_node_wire_message("assistant", "1. Add src/cart.js"),
                                                      chat_node_wire_message("user", kPlanCheckQuestion)}));
  // The input state must not grow, even though the engine appends to the conversation.
  EXPECT_EQ(state.messages->size(), 3u);
  // Three earlier messages plus the answer make four. Had the node put its question into the
  // update, there would be five.
  ASSERT_EQ(out.messages->size(), 4u);
  // Compares the stored message pointers themselves, so the earlier entries must be carried over
  // in order and not rebuilt with equal text.
  EXPECT_EQ(std::vector<state::MessagePtr>(out.messages->begin(), out.messages->begin() + 3), *state.messages);
  EXPECT_EQ(*out.messages->back(), chat::ai_message("Missing the checkout page"));
  EXPECT_EQ(out.correct, false);
}

}  // namespace
}  // namespace rirorer::workflow::node_action
