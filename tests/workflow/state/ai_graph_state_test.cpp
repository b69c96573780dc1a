/*
 * Pins down how the chat graph's state record behaves: its keys keep their declared order, merging
 * an update appends messages the state does not yet hold, and only fields that were set appear in
 * the JSON. The merge tests share a fixture that keeps its three starting messages in a separate
 * list, so a test can compare the state with what it began with.
 */
#include <algorithm>
#include <vector>

#include "support/graph/graph.hpp"
#include "support/graph/state_json.hpp"
#include "testing/workflow/state/graph_state_testing.hpp"
#include "workflow/state/ai_graph_state.hpp"

namespace rirorer::workflow::state {
namespace {

using ::testing::ElementsAre;
using rirorer::testing::declared_keys;
using rirorer::testing::message_token;

static_assert(graph::GraphState<AIGraphState>);

TEST(GraphStateRecords, ChatRecordKeysInDeclarationOrder) {
  EXPECT_THAT(declared_keys<AIGraphState>(),
              ElementsAre("rirorer_task", "project_info", "error", "messages", "generation", "iterations",
                          "project_path", "feature_prompt", "project_description", "project_tree", "reviewed_files",
                          "diff_content", "ai_suggested_changes", "error_applying_changes", "changes_review",
                          "proposed_changes_mcp", "ai_result_changes", "feature_changes", "correct",
                          "last_diff_content"));
}

// ---- Appending message lists ------------------------------------------------------

class MessageLists : public ::testing::Test {
 protected:
  void SetUp() override {
    held = {message_token(), message_token(), message_token()};
    state.messages = held;
    state.error = "e";
  }
  std::vector<MessagePtr> held;
  AIGraphState state;
};

TEST_F(MessageLists, NewMessagesAreAppendedInOrder) {
  MessagePtr added = message_token();
  graph::merge(state, AIGraphState{.messages = std::vector<MessagePtr>{added}});
  ASSERT_EQ(state.messages->size(), 4u);
  EXPECT_EQ(state.messages->back(), added);
  EXPECT_TRUE(std::equal(held.begin(), held.end(), state.messages->begin()));
}

// An absent list and a list that is present but empty both mean nothing to add; neither clears the
// three held messages.
TEST_F(MessageLists, UpdatesWithoutNewMessagesLeaveTheListAlone) {
  graph::merge(state, AIGraphState{.error = "other"});
  EXPECT_EQ(*state.messages, held);
  graph::merge(state, AIGraphState{.messages = std::vector<MessagePtr>{}});
  EXPECT_EQ(*state.messages, held);
}

TEST_F(MessageLists, ReturningTheWholeStateAppendsNothingTwice) {
  AIGraphState returned = state;
  MessagePtr added = message_token();
  returned.messages->push_back(added);
  // The returned copy carries the three held pointers plus a new one, so plain appending would
  // give 3 + 4 = 7. The expected size is 4 because pointers already in the list are skipped.
  graph::merge(state, returned);
  ASSERT_EQ(state.messages->size(), 4u);
  EXPECT_EQ(state.messages->back(), added);
  graph::merge(state, state);
  EXPECT_EQ(state.messages->size(), 4u);
}

TEST(GraphStateRecords, ChatRecordsRenderForTraces) {
  // An empty string, a null message and a null reviewed_files count as set and are written; fields
  // never assigned leave no key.
  AIGraphState ai{.error = "", .messages = std::vector<MessagePtr>{nullptr}, .reviewed_files = nullptr};
  EXPECT_EQ(graph::to_json(ai).dump(), R"({"error":"","messages":[null],"reviewed_files":null})");
}

}  // namespace
}  // namespace rirorer::workflow::state
