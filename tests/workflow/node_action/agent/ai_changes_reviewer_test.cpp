// The changes reviewer against the model API on loopback: the request it
// sends, the review it keeps, the state it hands back, and an answer that is
// no review.
#include "workflow/node_action/agent/ai_changes_reviewer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/graph/graph.hpp"
#include "workflow/node_action/agent/changes_review.hpp"
#include "workflow/node_action/agent/changes_review_parser.hpp"
#include "workflow/node_action/agent/chat_node_test_fixture.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr const char* kApprovingReview = R"({"feedback": "The cart is complete.", "next": "APPROVE"})";

std::string reviewer_system_text() {
  return "You are a Principal-level Software Engineer Specialist in NodeJs and Javascript. You main goal is to review "
         "code changes suggested to implement a given feature.\nYou will review the changes and provide feedback to "
         "the developer.\nYou will reply with your feedack and at the end of the review, in a new line with a word "
         "only, you will choose what to do next.If you are acessing objects imported from other files, make sure to "
         "review the file that contains the object before apply changes." +
         changes_review_parser.format_instructions();
}

std::string reviewer_human_text(const std::string& diff) {
  return std::string("Project description: \"A shop\" \nFeature: \"Add a cart\" \nReviewed files: \"") +
         kChatNodeFilesInChat + "\" \nCode changes suggested: \"" + diff + "\" \n";
}

// A state that already holds a review, to be replaced.
state::AIGraphState reviewed_once_state() {
  state::AIGraphState state = chat_node_state();
  state.changes_review = std::make_shared<const ChangesReview>(
      ChangesReview{"Read src/cart.js first.", PhasesAfterReview::REVIEW_MORE_FILES});
  state.error = "an earlier error";
  state.feature_changes = "1. Add src/cart.js";
  return state;
}

using AiChangesReviewerTest = ChatNodeTest;

TEST_F(AiChangesReviewerTest, SendsTheDiffForReviewAndReturnsTheStateWithTheNewReview) {
  api_.answer({kApprovingReview, {}});
  const state::AIGraphState state = reviewed_once_state();
  const state::AIGraphState returned = AiChangesReviewer(chat_node_openai_model()).invoke(state);

  const auto bodies = request_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["messages"],
            core::Json::array({chat_node_wire_message("system", reviewer_system_text()),
                               chat_node_wire_message("user", reviewer_human_text(*state.diff_content))}));
  ASSERT_TRUE(returned.changes_review && *returned.changes_review);
  EXPECT_EQ(**returned.changes_review, (ChangesReview{"The cart is complete.", PhasesAfterReview::APPROVE}));
  state::AIGraphState expected = state;
  expected.changes_review = returned.changes_review;
  EXPECT_EQ(returned, expected);
}

TEST_F(AiChangesReviewerTest, InAGraphTheConversationStaysAsItWas) {
  api_.answer({kApprovingReview, {}});
  graph::StateGraph<state::AIGraphState> g;
  g.add_node("review_changes", std::make_shared<AiChangesReviewer>(chat_node_openai_model()));
  g.add_edge(graph::START, "review_changes");
  g.add_edge("review_changes", graph::END);
  const state::AIGraphState state = reviewed_once_state();
  const state::AIGraphState out = g.compile()->invoke(state);

  EXPECT_EQ(out.messages, state.messages);
  EXPECT_EQ((*out.changes_review)->next, PhasesAfterReview::APPROVE);
}

TEST_F(AiChangesReviewerTest, AnswerThatIsNoReviewFailsWithTheParsersError) {
  const std::string answer = R"({"feedback": "Fine.", "next": "approve"})";
  std::string parser_error;
  try {
    changes_review_parser.parse(answer);
  } catch (const core::InvalidValueError& error) {
    parser_error = error.what();
  }
  ASSERT_FALSE(parser_error.empty());
  api_.answer({answer, {}});

  const state::AIGraphState state = reviewed_once_state();
  try {
    AiChangesReviewer(chat_node_openai_model()).invoke(state);
    ADD_FAILURE() << "no error";
  } catch (const core::InvalidValueError& error) {
    EXPECT_EQ(error.what(), parser_error);
  }
  // The failed review replaces nothing: the earlier one is still the state's.
  ASSERT_TRUE(state.changes_review && *state.changes_review);
  EXPECT_EQ(**state.changes_review,
            (ChangesReview{"Read src/cart.js first.", PhasesAfterReview::REVIEW_MORE_FILES}));
}

TEST_F(AiChangesReviewerTest, EmptyDiffIsStillSentAndOnlyTheBannerIsLogged) {
  api_.answer({R"({"feedback": "Nothing was changed.", "next": "GENERATE_NEW_CHANGES"})", {}});
  state::AIGraphState state = chat_node_state();
  state.diff_content = "";
  const std::string printed = chat_node_stdout([&] { AiChangesReviewer(chat_node_openai_model()).invoke(state); });

  const auto bodies = request_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["messages"][1], chat_node_wire_message("user", reviewer_human_text("")));
  EXPECT_EQ(printed, "---REVIEWING CHANGES---\n");
  EXPECT_THAT(log_.messages(), ::testing::ElementsAre("Node Action: ---REVIEWING CHANGES---"));
}

}  // namespace
}  // namespace rirorer::workflow::node_action
