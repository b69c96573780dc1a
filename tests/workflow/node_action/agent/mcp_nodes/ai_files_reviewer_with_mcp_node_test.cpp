// The tool-server files reviewer node with the real file-reader server on a
// temporary project and a scripted model API on loopback: what the model is
// sent, what the node hands back, and that no server outlives a review on
// any way out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/graph/graph.hpp"
#include "testing/leftover_processes.hpp"
#include "testing/temp_dir.hpp"
#include "utils/files_dict.hpp"
#include "workflow/node_action/agent/mcp_nodes/ai_files_reviewer_with_mcp.hpp"
#include "workflow/node_action/agent/mcp_nodes/mcp_review_test_fixture.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::node_action {
namespace {

using Json = core::Json;
using chat::testing::ScriptedAnswer;

// The issue text carries double quotes of its own. The expected prompt repeats them inside another
// pair of quotes, unescaped, so an escaping step added to the prompt would fail here.
constexpr char kReviewIssue[] = "The cart total ignores \"discounts\"";
constexpr char kProjectTree[] = "proj\n├── a.js\n└── b.js";
// This is written to a.js and later compared with the tool message sent to the model, so the
// closing newline belongs to the expected value.
constexpr char kCartTotalJs[] = "export const total = (items) => items.reduce((s, i) => s + i.price, 0);\n";

// Compared as a whole with both the returned state and the request body, so the line breaks and
// the eight-space indents count as much as the words.
const std::string kOpeningSystemText =
    "\n        You are a senior Software Engineer, specialist in NodeJs/Js applications. you want to review which "
    "files are relevant to implement a feature.\n        If you are accessing objects imported from other files, "
    "make sure to review the file that contains the object before apply changes.\n        Make sure to review all "
    "necessary files before make any change.\n        Make sure to reason about the files you are reviewing, and "
    "provide a summary of each file.\n        Make sure to reason about the issue you are trying to solve, and "
    "provide a summary of the feature you are implementing.\n        ";

// The issue is spelled out here and not built from kReviewIssue, so a change to one needs the same
// change in the other. The tree goes in unaltered, followed by one newline; a context without a
// tree is expected to read as the word None.
std::string opening_human_text(const std::string& tree) {
  return "Can you provide all the changes to fix issue: \"The cart total ignores \"discounts\"\". \n        Make sure "
         "to review all necessary files before make any change.\n        You cannot change a file that you did not "
         "review.\n        Avoid asking for the same file twice, you already have its content.\n        Here is the "
         "tree of files for the project: " +
         tree + "\n";
}

// How many answers with tool calls the request carries back.
std::size_t answered_tool_turns(const Json& body) {
  // Each comparison adds 0 or 1. A message that holds two tool calls still counts once, and the
  // tool results are not counted. After one file read and its result the count is 1.
  std::size_t turns = 0;
  for (const Json& message : body.at("messages")) turns += message.contains("tool_calls");
  return turns;
}

// The two files exist on disk before a test body runs, because the real reader server has to serve
// them. The model side is scripted through the api_ of the base fixture.
class AiFilesReviewerWithMcpTest : public McpReviewApiTest {
 protected:
  // project_ is built from root_, which works because root_ is declared first and members are
  // initialised in the order of declaration.
  AiFilesReviewerWithMcpTest() : project_(root_.path() / "proj") {
    root_.write("proj/a.js", kCartTotalJs);
    root_.write("proj/b.js", "export const b = 2;\n");
  }

  // Passing std::nullopt gives a context that is present but holds no tree, which is a different
  // case from a state with no context at all.
  state::RirorerAgentMCPGraphState review_state(std::optional<std::string> tree = kProjectTree) const {
    state::RirorerAgentMCPGraphState state;
    state.rirorer_context = std::make_shared<const state::RirorerContext>(state::RirorerContext(
        0, kReviewIssue, {}, {}, "", {}, {.project_path = project_.string(), .project_tree = std::move(tree)}));
    state.project_path = project_.string();
    state.container_name = "shop-app";
    // A value is already in place, so the expected result shows that the new answer replaces the
    // old proposal and is not added to it.
    state.proposed_changes_mcp = "an earlier proposal";
    return state;
  }

  // Builds a fresh node for one run and returns when the whole review loop has ended, so the
  // scripted answers must be queued before this is called.
  state::RirorerAgentMCPGraphState review(const state::RirorerAgentMCPGraphState& state) {
    return AiFilesReviewerWithMCP(review_model(ReviewApi::OpenAI)).invoke(state);
  }

  // Finds servers by the project folder they are started with, so it needs no process id. An empty
  // result after a review means that the reader has gone.
  std::vector<std::string> servers_left() const { return rirorer::testing::processes_naming(project_); }

  rirorer::testing::TempDir root_;
  std::filesystem::path project_;
};

// Both dereferences need a value behind them, so this fits a state that a review has returned. The
// check in the loop holds the rule that the node records names with empty text and does not copy
// file contents into the state.
std::vector<std::string> reviewed_file_names(const state::RirorerAgentMCPGraphState& returned) {
  std::vector<std::string> names;
  for (const auto& [name, text] : **returned.reviewed_files) {
    names.push_back(utils::key_text(name));
    EXPECT_EQ(text, "");
  }
  return names;
}

TEST_F(AiFilesReviewerWithMcpTest, AnImmediateAnswerComesBackWithNoMemoriesAndNoFiles) {
  // An answer without tool calls ends the loop at the first model call, which is why one request
  // body is enough below.
  api_.answer({"No file needs a change", {}});
  const state::RirorerAgentMCPGraphState given = review_state();
  const state::RirorerAgentMCPGraphState returned = review(given);

  // Nothing was saved in this run, so the block between the tags holds the fallback text that
  // extract_all_memories_content gives for no memories.
  EXPECT_EQ(*returned.proposed_changes_mcp, "No file needs a change\n<memories>\nNo memories found.\n</memories>\n");
  EXPECT_TRUE(reviewed_file_names(returned).empty());
  // The model's own answer is not among the messages; it comes back through proposed_changes_mcp
  // alone.
  ASSERT_EQ(returned.messages->size(), 2U);
  // The cast selects the comparison of chat::Message itself for the held message.
  EXPECT_EQ(static_cast<const chat::Message&>(*returned.messages->at(0)), chat::system_message(kOpeningSystemText));
  EXPECT_EQ(static_cast<const chat::Message&>(*returned.messages->at(1)),
            chat::human_message(opening_human_text(kProjectTree)));
  // The three keys that a review writes are put back to their old values and the rest is compared
  // in one go. A fourth changed key would make the states differ, with no need to name it here.
  state::RirorerAgentMCPGraphState others = returned;  // every other key as it came
  others.messages = given.messages;
  others.proposed_changes_mcp = given.proposed_changes_mcp;
  others.reviewed_files = given.reviewed_files;
  EXPECT_EQ(others, given);

  const Json body = request_bodies().at(0);
  EXPECT_EQ(body.at("messages"), Json::array({Json{{"role", "system"}, {"content", kOpeningSystemText}},
                                              Json{{"role", "user"}, {"content", opening_human_text(kProjectTree)}}}));
  std::vector<std::string> offered;
  for (const Json& tool : body.at("tools")) offered.push_back(tool.at("function").at("name"));
  // The order matters for the next check, which finds the memory tool at index 2.
  EXPECT_THAT(offered, ::testing::ElementsAre("list_directory", "get_file_content", "manage_memory"));
  EXPECT_EQ(body.at("tools").at(2).at("function").at("description"),
            "Create, update or delete a memory that lasts for the rest of this review. Proactively call this tool "
            "after you get file content. Save file_name of relevant file and also summary of it and how relevant it "
            "is with the feature/issue. If not relevant, note that. Make sure provide file_name and summary in the "
            "content of the memory item.");
  // The human message is last in the first request, so the model is left free to choose.
  EXPECT_FALSE(body.contains("tool_choice"));
  EXPECT_EQ(log_.lines_of("root").at(0), "DEBUG Node Action: ---REVIEWING FILES WITH MCP---");
  EXPECT_THAT(servers_left(), ::testing::IsEmpty());
}

TEST_F(AiFilesReviewerWithMcpTest, AContextWithoutATreeShowsNone) {
  // One answer is enough, and the missing tree must show as None both in the returned state and in
  // what the model received.
  api_.answer({"Nothing to read", {}});
  const state::RirorerAgentMCPGraphState returned = review(review_state(std::nullopt));
  EXPECT_EQ(returned.messages->at(1)->content, opening_human_text("None"));
  EXPECT_EQ(request_bodies().at(0).at("messages").at(1).at("content"), opening_human_text("None"));
}

TEST_F(AiFilesReviewerWithMcpTest, AFileReadIsFollowedByAForcedSaveAndTheMemoryReachesTheProposal) {
  // The script picks its answer from the request itself: no tool turn yet gives the read, one
  // gives the save, and two or more give the closing text. It therefore also shows that earlier
  // turns are sent back to the model.
  api_.respond_with([](const Json& body) -> std::optional<ScriptedAnswer> {
    switch (answered_tool_turns(body)) {
      case 0:
        return ScriptedAnswer{"", {{"call_read", "get_file_content", Json{{"relative_path", "a.js"}}}}};
      case 1:
        return ScriptedAnswer{"",
                              {{"call_save", "manage_memory", Json{{"content", "a.js: the cart total, relevant"}}}}};
      default:
        return ScriptedAnswer{"Subtract the discounts in total() of a.js", {}};
    }
  });
  const state::RirorerAgentMCPGraphState returned = review(review_state());

  EXPECT_EQ(*returned.proposed_changes_mcp,
            "Subtract the discounts in total() of a.js\n<memories>\na.js: the cart total, relevant\n</memories>\n");
  EXPECT_THAT(reviewed_file_names(returned), ::testing::ElementsAre("a.js"));
  const std::vector<Json> bodies = request_bodies();
  ASSERT_EQ(bodies.size(), 3U);
  EXPECT_EQ(
      bodies[1].at("messages").back(),
      (Json{{"role", "tool"}, {"content", kCartTotalJs}, {"tool_call_id", "call_read"}}));  // the real server's answer
  // The last message of the second request is a file content result, so the model may not do
  // anything but save a memory.
  EXPECT_EQ(bodies[1].at("tool_choice"), Json::parse(R"({"type": "function", "function": {"name": "manage_memory"}})"));
  // Only the start is compared, because the test does not fix what follows it.
  EXPECT_THAT(bodies[2].at("messages").back().at("content").get<std::string>(),
              ::testing::StartsWith("created memory "));
  // The last result now comes from the memory tool, so the forcing ends after one turn. If it
  // stayed on, the model could not give its closing text.
  EXPECT_FALSE(bodies[2].contains("tool_choice"));
  EXPECT_EQ(returned.messages->size(), 2U);  // only the opening messages reach the state
  EXPECT_THAT(servers_left(), ::testing::IsEmpty());
}

TEST_F(AiFilesReviewerWithMcpTest, AStateWithoutTheContextFailsBeforeAnyServerStarts) {
  state::RirorerAgentMCPGraphState without = review_state();
  // Two states are tried: here the key is absent, below it is present but holds a null pointer.
  // Both must end in the same missing-key error.
  without.rirorer_context.reset();
  state::RirorerAgentMCPGraphState null_context = review_state();
  null_context.rirorer_context = state::RirorerContextPtr();
  for (const auto& state : {without, null_context}) {
    try {
      review(state);
      FAIL() << "expected a missing key";
    } catch (const core::KeyError& error) {
      EXPECT_STREQ(error.what(), "'rirorer_context'");
    }
  }
  EXPECT_TRUE(api_.requests().empty());
  // The reader's scope logs this line before it starts its server, so its absence shows that the
  // scope was not even opened.
  EXPECT_FALSE(log_.contains("FILE_READER_TOOL PATH"));
}

TEST_F(AiFilesReviewerWithMcpTest, AModelThatNeverStopsEndsAtTheRecursionLimitWithNoServerLeft) {
  // The answer asks for a listing again and again and has no closing text. A listing result does
  // not force the memory tool, so the loop runs through its three nodes until the limit stops it.
  api_.respond_with([](const Json&) -> std::optional<ScriptedAnswer> {
    return ScriptedAnswer{"", {{"call_list", "list_directory", Json{{"path", ""}}}}};
  });
  EXPECT_THROW(review(review_state()), graph::GraphRecursionError);
  // The model is called at steps 1, 4, 7 and so on up to step 1000, which makes 999 / 3 + 1 = 334
  // requests. A node added to the loop would change this number.
  EXPECT_EQ(api_.requests().size(), 334U);  // call_model, tools, summarize_node: 1000 steps
  // The exception leaves the node while the server is running, so this covers the clean-up on the
  // failing way out.
  EXPECT_THAT(servers_left(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace rirorer::workflow::node_action
