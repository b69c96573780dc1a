// What every chat-model node of one model call does alike: its banner on the
// console and in the log first, and its required keys read in order before
// any request, a missing one named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/core/errors.hpp"
#include "workflow/node_action/agent/ai_changes_reviewer.hpp"
#include "workflow/node_action/agent/ai_check_plan_changes.hpp"
#include "workflow/node_action/agent/ai_get_plan_changes.hpp"
#include "workflow/node_action/agent/changes_generator/ai_changes_generator.hpp"
#include "workflow/node_action/agent/changes_generator/ai_changes_generator_with_gpt_o1.hpp"
#include "workflow/node_action/agent/chat_node_test_fixture.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ChatNodePtr = std::shared_ptr<BaseNodeAction<state::AIGraphState>>;
using ChatModelPtr = std::shared_ptr<chat::ChatModel>;

struct ChatNodeKind {
  std::string name;
  std::function<ChatNodePtr(ChatModelPtr)> make;  // the node over that model
  std::string banner;
  std::string answer;
  std::vector<std::string> required_keys;  // in the order they are read
};

ChatNodePtr o1_generator(ChatModelPtr llm) {
  return std::make_shared<AiChangesGeneratorWithGPTo1>(
      std::move(llm), openai_chat_client_factory(std::make_shared<http::CurlHttpClient>()));
}

template <class Node>
ChatNodePtr chat_node_over(ChatModelPtr llm) {
  return std::make_shared<Node>(std::move(llm));
}

const std::vector<ChatNodeKind> kChatNodeKinds = {
    {"plan", chat_node_over<AiGetPlanChanges>,
     "---GENERATING FEATURE PLAN---", "1. Add src/cart.js", {"feature_prompt", "project_description", "project_tree"}},
    {"plan_check", chat_node_over<AiCheckPlanChanges>,
     "---CHECKING PLAN CHANGES---", "|DONE|", {"feature_prompt", "messages"}},
    {"changes_generator", chat_node_over<AiChangesGenerator>,
     "---GENERATING CHANGES---", "--- a/src/app.js", {"project_description", "reviewed_files", "feature_prompt"}},
    {"o1_changes_generator", o1_generator, "---GENERATING CHANGES with GPT-o1---", "--- a/src/app.js",
     {"reviewed_files", "project_description", "feature_prompt"}},
    {"changes_reviewer", chat_node_over<AiChangesReviewer>,
     "---REVIEWING CHANGES---", R"({"feedback": "Fine.", "next": "APPROVE"})",
     {"diff_content", "project_description", "reviewed_files", "feature_prompt"}},
};

void PrintTo(const ChatNodeKind& c, std::ostream* out) { *out << c.name; }

// chat_node_state() without the named keys.
state::AIGraphState chat_node_state_without(const std::vector<std::string>& keys) {
  state::AIGraphState state = chat_node_state();
  for (const auto& key : keys) {
    if (key == "feature_prompt") state.feature_prompt.reset();
    else if (key == "project_description") state.project_description.reset();
    else if (key == "project_tree") state.project_tree.reset();
    else if (key == "messages") state.messages.reset();
    else if (key == "reviewed_files") state.reviewed_files.reset();
    else if (key == "diff_content") state.diff_content.reset();
    else ADD_FAILURE() << "no such key in the test: " << key;
  }
  return state;
}

class ChatNodeContractTest : public ChatNodeTest, public ::testing::WithParamInterface<ChatNodeKind> {
 protected:
  // What the node printed before it failed, and the failure's kind and text.
  std::string failed_run(const state::AIGraphState& state, std::string& failure,
                         ChatModelPtr llm = chat_node_openai_model()) {
    const auto node = GetParam().make(std::move(llm));
    return chat_node_stdout([&] {
      try {
        node->invoke(state);
        failure = "none";
      } catch (const core::Error& error) {
        failure = std::string(error.kind()) + " " + error.what();
      }
    });
  }
};

TEST_P(ChatNodeContractTest, BannerGoesToTheConsoleAndTheLogFirst) {
  api_.answer({GetParam().answer, {}});
  const auto node = GetParam().make(chat_node_openai_model());
  const std::string printed = chat_node_stdout([&] { node->invoke(chat_node_state()); });

  EXPECT_EQ(printed, GetParam().banner + "\n");
  ASSERT_FALSE(log_.logged_lines().empty());
  EXPECT_EQ(log_.logged_lines().front(),
            (rirorer::testing::LoggedLine{logging::DEBUG, "Node Action: " + GetParam().banner}));
  EXPECT_EQ(api_.requests().size(), 1u);
}

// Every required key missing names the first read; each missing alone names
// itself. No request either way, and the banner is already out.
TEST_P(ChatNodeContractTest, MissingRequiredKeyIsNamedBeforeAnyRequest) {
  const auto& keys = GetParam().required_keys;
  std::string failure;
  EXPECT_EQ(failed_run(chat_node_state_without(keys), failure), GetParam().banner + "\n");
  EXPECT_EQ(failure, "KeyError '" + keys.front() + "'");
  for (const auto& key : keys) {
    failed_run(chat_node_state_without({key}), failure);
    EXPECT_EQ(failure, "KeyError '" + key + "'");
  }
  EXPECT_TRUE(api_.requests().empty());
}

// A node that reads the files says which key holds no dictionary; the plan
// nodes never look.
TEST_P(ChatNodeContractTest, NullReviewedFilesIsNamedBeforeAnyRequest) {
  const auto& keys = GetParam().required_keys;
  const bool reads_files = std::find(keys.begin(), keys.end(), "reviewed_files") != keys.end();
  api_.answer({GetParam().answer, {}});
  state::AIGraphState state = chat_node_state();
  state.reviewed_files = state::FilesDictPtr();
  std::string failure;
  failed_run(state, failure);

  if (reads_files) {
    EXPECT_EQ(failure, "TypeError 'reviewed_files' holds no file dictionary");
    EXPECT_TRUE(api_.requests().empty());
  } else {
    EXPECT_EQ(failure, "none");
    EXPECT_EQ(api_.requests().size(), 1u);
  }
}

// Built without a model, a node that calls its own says so where it would
// call it; the o1 generator never uses it.
TEST_P(ChatNodeContractTest, NodeWithoutAModelSaysSoBeforeAnyRequest) {
  const bool uses_own_model = GetParam().name != "o1_changes_generator";
  api_.answer({GetParam().answer, {}});
  std::string failure;
  failed_run(chat_node_state(), failure, nullptr);

  if (uses_own_model) {
    EXPECT_EQ(failure, "InvalidValueError The node has no chat model");
    EXPECT_TRUE(api_.requests().empty());
  } else {
    EXPECT_EQ(failure, "none");
    EXPECT_EQ(api_.requests().size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Nodes, ChatNodeContractTest, ::testing::ValuesIn(kChatNodeKinds),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::node_action
