// The review's memory store and the "manage_memory" tool over it: write
// order, namespace prefixes, the tool's actions and answers, and what it
// tells the model when a call is wrong.
#include "workflow/node_action/agent/mcp_nodes/memory_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "workflow/model/message.hpp"

namespace rirorer::workflow::node_action {
namespace {

using Json = core::Json;

// Keeps the order of the items, so an ElementsAre over the result checks the write order as well
// as which items were found.
std::vector<std::string> keys_of(const std::vector<MemoryItem>& items) {
  std::vector<std::string> keys;
  for (const MemoryItem& item : items) keys.push_back(item.key);
  return keys;
}

TEST(MemoryStore, SearchGivesTheItemsUnderAPrefixInWriteOrderAndAnUpdateKeepsItsPlace) {
  MemoryStore store;
  store.put({"memories"}, "b", Json{{"content", "first"}});
  store.put({"other"}, "x", Json{{"content", "elsewhere"}});
  store.put({"memories", "deep"}, "a", Json{{"content", "second"}});
  store.put({"memories"}, "c", Json{{"content", "third"}});
  // This is the namespace and key of the first put, so the value is replaced and no fifth item
  // appears. The item also keeps its first place instead of moving behind "c".
  store.put({"memories"}, "b", Json{{"content", "first, again"}});

  const std::vector<MemoryItem> found = store.search({"memories"});
  EXPECT_THAT(keys_of(found), ::testing::ElementsAre("b", "a", "c"));
  EXPECT_EQ(found[0].value, (Json{{"content", "first, again"}}));
  EXPECT_EQ(found[1].ns, (MemoryNamespace{"memories", "deep"}));
  // An empty prefix matches every namespace, so "x" from {"other"} turns up in its write place
  // between "b" and "a".
  EXPECT_THAT(keys_of(store.search({})), ::testing::ElementsAre("b", "x", "a", "c"));
  EXPECT_TRUE(store.search({"memo"}).empty());  // a prefix of segments, not of text

  EXPECT_TRUE(store.remove({"memories"}, "b"));
  // Removing a key that is already gone is reported by the return value, not by an exception.
  EXPECT_FALSE(store.remove({"memories"}, "b"));
  EXPECT_FALSE(store.contains({"memories"}, "a"));  // held under another namespace
  EXPECT_THAT(keys_of(store.search({"memories"})), ::testing::ElementsAre("a", "c"));
}

class ManageMemoryToolTest : public ::testing::Test {
 protected:
  // What the tool step answers the model for one call.
  std::string answer(const Json& args) {
    // Each call goes through a hand-built AI message and run_tool_calls, so the tests see the text
    // the model would get, including the "Error: " form of a failed call. One call gives one
    // result, hence the at(0).
    const chat::Message asked = chat::ai_message("", {{"call_1", "manage_memory", args}});
    return graph_utils::run_tool_calls({tool_}, asked).at(0)->content;
  }
  // Checks the wording of a success answer and cuts the id out of it. The check is an EXPECT
  // because a function that returns a value cannot use ASSERT, so the cut still runs after a
  // mismatch.
  static std::string id_of(const std::string& answer, const std::string& verb) {
    EXPECT_THAT(answer, ::testing::StartsWith(verb + " memory "));
    // The 8 is the length of " memory " with both spaces: for "created" the id starts at 7 + 8 =
    // 15.
    return answer.substr(verb.size() + 8);
  }

  // Declared before tool_ because members are initialised in declaration order and the tool is
  // built from this pointer. Sharing it lets the tests look at what the tool wrote.
  std::shared_ptr<MemoryStore> store_ = std::make_shared<MemoryStore>();
  graph_utils::AgentTool tool_ = create_manage_memory_tool({"memories"}, "Save what you learn.", store_);
};

TEST_F(ManageMemoryToolTest, NameDescriptionAndArguments) {
  EXPECT_EQ(tool_.spec.name, "manage_memory");
  // The fixed sentence comes first, then the instructions given to create_manage_memory_tool.
  EXPECT_EQ(tool_.spec.description,
            "Create, update or delete a memory that lasts for the rest of this review. Save what you learn.");
  const Json& properties = tool_.spec.parameters.at("properties");
  EXPECT_EQ(properties.at("action").at("enum"), Json::array({"create", "update", "delete"}));
  EXPECT_EQ(properties.at("action").at("default"), "create");
  EXPECT_TRUE(properties.contains("content"));
  EXPECT_TRUE(properties.contains("id"));
}

TEST_F(ManageMemoryToolTest, CreatesByDefaultThenUpdatesAndDeletesByTheIdItAnswered) {
  const std::string id = id_of(answer({{"content", "a.js: the cart, relevant"}}), "created");
  EXPECT_EQ(id.size(), 32U);
  const std::string second =
      id_of(answer({{"content", "b.js: styles, not relevant"}, {"action", "create"}}), "created");
  EXPECT_NE(second, id);
  // The ids in the answers are the store's own keys, in the order of the two creates.
  EXPECT_THAT(keys_of(store_->search({"memories"})), ::testing::ElementsAre(id, second));

  EXPECT_EQ(answer({{"content", "a.js: the cart total"}, {"action", "update"}, {"id", id}}), "updated memory " + id);
  // The update replaces the whole value under the same key and leaves the memory in first place.
  EXPECT_EQ(store_->search({"memories"}).at(0).value, (Json{{"content", "a.js: the cart total"}}));

  EXPECT_EQ(answer({{"action", "delete"}, {"id", second}}), "deleted memory " + second);
  EXPECT_THAT(keys_of(store_->search({"memories"})), ::testing::ElementsAre(id));
}

struct WrongCallCase {
  std::string name;
  Json args;
  std::string answer;
};

void PrintTo(const WrongCallCase& c, std::ostream* out) { *out << c.name; }

class ManageMemoryWrongCallTest : public ManageMemoryToolTest, public ::testing::WithParamInterface<WrongCallCase> {};

TEST_P(ManageMemoryWrongCallTest, IsAnsweredAsAnErrorAndChangesNothing) {
  // One good memory exists before the wrong call, so a call that overwrites, deletes or adds
  // something shows up below.
  const std::string kept = id_of(answer({{"content", "kept"}}), "created");
  EXPECT_EQ(answer(GetParam().args), GetParam().answer);
  // Searches from the empty prefix so that an item written to any namespace would count. It is an
  // ASSERT because the next lines read item 0.
  ASSERT_EQ(store_->search({}).size(), 1U);
  EXPECT_EQ(store_->search({}).at(0).value, (Json{{"content", "kept"}}));
  EXPECT_EQ(store_->search({}).at(0).key, kept);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ManageMemoryWrongCallTest,
    ::testing::Values(WrongCallCase{"update_of_an_unknown_id",
                                    {{"action", "update"}, {"id", "nope"}, {"content", "x"}},
                                    "Error: No memory with id 'nope'"},
                      WrongCallCase{"delete_of_an_unknown_id",
                                    {{"action", "delete"}, {"id", "nope"}},
                                    "Error: No memory with id 'nope'"},
                      WrongCallCase{"create_without_content", Json::object(),
                                    "Error: The action 'create' needs the argument 'content'"},
                      WrongCallCase{"delete_without_id",
                                    {{"action", "delete"}},
                                    "Error: The action 'delete' needs the argument 'id'"},
                      WrongCallCase{"content_that_is_no_text", {{"content", 3}}, "Error: 'content' must be a text"},
                      WrongCallCase{"unknown_action",
                                    {{"action", "forget"}, {"id", "x"}},
                                    "Error: Unknown action 'forget': use create, update or delete"}),
    [](const auto& info) { return info.param.name; });

// Not a row of the table above, because it needs the id of an existing memory, which is known only
// once the create has answered.
TEST_F(ManageMemoryToolTest, AnUpdateWithoutContentLeavesTheMemoryAsItWas) {
  const std::string id = id_of(answer({{"content", "kept"}}), "created");
  EXPECT_EQ(answer({{"action", "update"}, {"id", id}}), "Error: The action 'update' needs the argument 'content'");
  EXPECT_EQ(store_->search({}).at(0).value, (Json{{"content", "kept"}}));
}

}  // namespace
}  // namespace rirorer::workflow::node_action
