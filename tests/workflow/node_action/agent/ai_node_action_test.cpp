// The chat-model node base keeps the model it is given; the change result is
// built from all three of its fields.
#include "workflow/node_action/agent/ai_node_action.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "support/chat/openai_chat.hpp"
#include "testing/fakes/support/http/fake_http_client.hpp"
#include "workflow/state/ai_result_changes.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ModelPtr = std::shared_ptr<chat::ChatModel>;

// Mixes compile-time checks on the node base template with run-time checks on model ownership and
// on comparing change results. The three small classes exist for the assertions: this one inherits
// the constructors but overrides nothing and so stays abstract, while the two below override
// invoke for different state types and can be built. Most of the contract is settled by
// static_assert, so breaking it stops the build instead of failing a test.
class NodeWithoutInvoke : public AiNodeAction<state::AIGraphState> {
 public:
  using AiNodeAction::AiNodeAction;
};

class ChatNode : public AiNodeAction<state::AIGraphState> {
 public:
  using AiNodeAction::AiNodeAction;
  using AiNodeAction::invoke;
  // The using-declaration above keeps the inherited invoke overloads visible, since declaring this
  // override would otherwise hide them by name.
  state::AIGraphState invoke(const state::AIGraphState&, const graph::RunConfig&) override { return {}; }
};

class ToolServerNode : public AiNodeAction<state::RirorerAgentMCPGraphState> {
 public:
  using AiNodeAction::AiNodeAction;
  using AiNodeAction::invoke;
  state::RirorerAgentMCPGraphState invoke(const state::RirorerAgentMCPGraphState& state,
                                          const graph::RunConfig&) override {
    return state;
  }
};

static_assert(std::is_abstract_v<NodeWithoutInvoke>);
static_assert(!std::is_abstract_v<ChatNode>);
static_assert(std::is_constructible_v<ChatNode, ModelPtr>);
static_assert(!std::is_default_constructible_v<ChatNode>);
static_assert(!std::is_constructible_v<ChatNode, ModelPtr, ModelPtr>);
static_assert(std::is_constructible_v<ToolServerNode, ModelPtr>);
// Pins the return type to a const reference, so calling the getter takes no extra share of the
// model.
static_assert(std::is_same_v<decltype(std::declval<const ChatNode&>().get_llm()), const ModelPtr&>);
static_assert(std::is_base_of_v<BaseNodeAction<state::AIGraphState>, ChatNode>);
// Two strings are not enough: the list is a required third argument without a default.
static_assert(!std::is_constructible_v<state::AiResultChanges, std::string, std::string>);
static_assert(std::is_constructible_v<state::AiResultChanges, std::string, std::string, std::vector<std::string>>);

TEST(AiNodeActionTest, GetLlmReturnsTheVeryModelGivenAlsoANullOne) {
  chat::ChatModelOptions options;
  options.model = "gpt-test";
  options.api_key = "test-key";
  const ModelPtr model = std::make_shared<chat::ChatOpenAI>(std::make_shared<rirorer::testing::FakeHttpClient>(), options);

  const ChatNode node(model);
  EXPECT_EQ(node.get_llm().get(), model.get());
  EXPECT_EQ(node.get_llm().get(), node.get_llm().get());
  // One owner is the local variable and the other is the node, so a deep copy inside the node
  // would leave this count at 1.
  EXPECT_EQ(model.use_count(), 2);  // shared, not copied

  // A null model is accepted at construction and handed back as null; nothing here invokes the
  // node.
  const ToolServerNode absent(nullptr);
  EXPECT_EQ(absent.get_llm(), nullptr);
}

TEST(AiResultChangesTest, EmptyRecordIsValidAndEqualFieldsCompareEqual) {
  const state::AiResultChanges empty("", "", {});
  EXPECT_EQ(empty, state::AiResultChanges("", "", {}));
  EXPECT_NE(empty, state::AiResultChanges("", "answer", {}));
}

}  // namespace
}  // namespace rirorer::workflow::node_action
