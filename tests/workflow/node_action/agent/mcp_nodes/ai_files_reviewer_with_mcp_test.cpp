// The tool-server files reviewer's model node and summarisation node over
// in-memory tools, against the model API on loopback: the set of files
// asked for, when the memory tool is forced (as both APIs receive it), the
// token threshold sized with the counter itself, what a summarisation
// leaves, and the text of the saved memories.
#include "workflow/node_action/agent/mcp_nodes/ai_files_reviewer_with_mcp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/chat/trim_messages.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"
#include "workflow/node_action/agent/mcp_nodes/mcp_review_test_fixture.hpp"

namespace rirorer::workflow::node_action {
namespace {

using Json = core::Json;
using chat::testing::ScriptedAnswer;

constexpr char kReviewSystemText[] = "You review files.";
constexpr char kReviewTaskText[] = "Fix the cart";

// The name is captured by value because the returned tool outlives the parameter. Its schema lists
// no properties.
graph_utils::AgentTool named_tool(const std::string& name) {
  return {{name, "The " + name + " tool", Json{{"type", "object"}, {"properties", Json::object()}}},
          [name](const Json&) { return name + " ran"; }};
}

// The reader's two tools, then the memory tool, as the review binds them.
std::vector<graph_utils::AgentTool> review_tools(const std::shared_ptr<MemoryStore>& store) {
  // The memory tool writes into the store passed in, so a test that keeps the same pointer shares
  // the memories with it.
  return {named_tool("list_directory"), named_tool(GET_CONTENT_FUNCTION_NAME),
          create_manage_memory_tool({MEMORY_NAMESPACE}, "Save what you read.", store)};
}

std::vector<chat::Message> opening() {
  return {chat::system_message(kReviewSystemText), chat::human_message(kReviewTaskText)};
}

// The first list is taken by value and extended, so the caller's own list stays as it was.
std::vector<chat::Message> with(std::vector<chat::Message> messages, const std::vector<chat::Message>& more) {
  messages.insert(messages.end(), more.begin(), more.end());
  return messages;
}

// The node looks up exactly this key when it gathers the files asked for; a call under another key
// is an error, as a test below shows.
Json read_call(const std::string& path) { return Json{{"relative_path", path}}; }

// Runs the model node alone, outside the graph: no tool is executed and no update is merged, so
// the tests see exactly what one call returns.
class CallModelTest : public McpReviewApiTest {
 protected:
  // Without a context argument the state holds none, which is the situation before the first file
  // has been recorded.
  ReviewFilesAgentState call(ReviewApi api, const std::vector<chat::Message>& conversation,
             std::optional<Json> context = std::nullopt) {
    const ReviewNode call_model = build_call_model(review_model(api), review_tools(store_));
    return call_model(ReviewFilesAgentState{review_messages(conversation), std::move(context)});
  }

  std::shared_ptr<MemoryStore> store_ = std::make_shared<MemoryStore>();
};

// a.js asked for twice (the first answer an error), b.js once; the last
// message a listing, so nothing is forced.
std::vector<chat::Message> reads_of_a_and_b() {
  // The second step asks for b.js before a.js, so a sorted result cannot come from the order of
  // the calls. The error result for c1 shows that a path counts when it is requested, whether or
  // not the read worked.
  return with(opening(), {review_call("c1", GET_CONTENT_FUNCTION_NAME, read_call("a.js")),
                          review_result("c1", GET_CONTENT_FUNCTION_NAME, "Error: a.js could not be read"),
                          chat::ai_message("", {{"c2", GET_CONTENT_FUNCTION_NAME, read_call("b.js")},
                                                {"c3", GET_CONTENT_FUNCTION_NAME, read_call("a.js")}}),
                          review_result("c2", GET_CONTENT_FUNCTION_NAME, "export const b = 2;"),
                          review_result("c3", GET_CONTENT_FUNCTION_NAME, "export const a = 1;"),
                          review_call("c4", "list_directory", Json{{"path", ""}}),
                          review_result("c4", "list_directory", "[FILE] a.js\n[FILE] b.js")});
}

TEST_F(CallModelTest, EveryRequestedPathCountsOnceAndAContextWithoutOneGetsOnlyTheSet) {
  api_.answer({"I have what I need", {}});
  const ReviewFilesAgentState update = call(ReviewApi::OpenAI, reads_of_a_and_b());

  // The calls name a.js, b.js and a.js again; the set holds each once, in sorted order. No other
  // entry is made up for a context that was missing.
  EXPECT_EQ(update.context, (Json{{"reviewed_files", {"a.js", "b.js"}}}));
  // The update carries the new answer alone and not the conversation, since the merge adds it to
  // the messages already held.
  ASSERT_EQ(update.messages->size(), 1U);
  EXPECT_EQ(static_cast<const chat::Message&>(*update.messages->front()), chat::ai_message("I have what I need"));
}

TEST_F(CallModelTest, AHeldContextKeepsItsOtherEntriesAndItsSetGrows) {
  api_.answer({"done", {}});
  // z.js appears in no call of this conversation, so it can only come from the held context. The
  // result is the union of held and requested names, and the entries phase and n pass through
  // untouched.
  const ReviewFilesAgentState update =
      call(ReviewApi::OpenAI, reads_of_a_and_b(), Json{{"phase", "review"}, {"reviewed_files", {"z.js"}}, {"n", 2}});
  EXPECT_EQ(update.context, (Json{{"phase", "review"}, {"reviewed_files", {"a.js", "b.js", "z.js"}}, {"n", 2}}));
}

TEST_F(CallModelTest, AFileCallWithoutItsPathIsAMissingKeyBeforeAnyModelCall) {
  // The path is given as path and not as relative_path, so the lookup of the argument fails.
  const auto conversation = with(opening(), {review_call("c1", GET_CONTENT_FUNCTION_NAME, Json{{"path", "a.js"}}),
                                             review_result("c1", GET_CONTENT_FUNCTION_NAME, "text")});
  try {
    call(ReviewApi::OpenAI, conversation);
    FAIL() << "expected a missing key";
  } catch (const core::KeyError& error) {
    EXPECT_STREQ(error.what(), "'relative_path'");
  }
  // The reviewed files are gathered before the request is built, so a malformed call costs no
  // model request.
  EXPECT_TRUE(api_.requests().empty());
}

TEST_F(CallModelTest, ItsDebugLinesForcedAndNot) {
  // The conversation ends in a file content result, so this call takes the forced branch, which
  // has its own log lines.
  api_.answer({"", {{"call_m", "manage_memory", Json{{"content", "a.js: the cart"}}}}});
  call(ReviewApi::OpenAI, with(opening(), {review_call("c1", GET_CONTENT_FUNCTION_NAME, read_call("a.js")),
                                           review_result("c1", GET_CONTENT_FUNCTION_NAME, "export const a = 1;")}));
  // ElementsAre fixes both the number and the order of the lines: first the reviewed files, then
  // the call, then the reason for the forcing and the response.
  EXPECT_THAT(log_.lines_of("root"),
              ::testing::ElementsAre("DEBUG Updating reviewed files", "DEBUG Calling model with messages:",
                                     "DEBUG Last message is a ToolMessage, asking to update memory",
                                     "DEBUG Response from model forcing [manage_memory]: [ai] \n↳ tool_call: {'name': "
                                     "'manage_memory', 'args': {'content': 'a.js: the cart'}, 'id': 'call_m', "
                                     "'type': 'tool_call'}"));

  // A new capture starts here, so the lines of the forced call above do not mix with those of the
  // free one.
  rirorer::testing::LogCapture second("root", logging::DEBUG);
  api_.answer({"All read", {}});
  call(ReviewApi::OpenAI, opening());
  EXPECT_THAT(second.lines_of("root"),
              ::testing::ElementsAre("DEBUG Updating reviewed files",
                                     "DEBUG Calling model with messages:", "DEBUG Response from model: [ai] All read"));
}

// ---- when the memory tool is forced, as each API receives it ----

struct LastMessageCase {
  std::string name;
  std::vector<chat::Message> tail;  // after the opening messages; empty: the human message is last
  bool forced;
};

// Runs the same cases once for each API, because the forced choice takes a different shape in each
// request.
class ForcedChoiceTest : public CallModelTest, public ::testing::WithParamInterface<ReviewApi> {};

TEST_P(ForcedChoiceTest, OnlyAFileContentResultLastForcesManageMemory) {
  // Just the last message decides. In the fourth case one step asks for a file and a listing; the
  // file result is there, but the listing result comes after it, so nothing is forced.
  const std::vector<LastMessageCase> cases = {
      {"file_content_result_last",
       {review_call("c1", GET_CONTENT_FUNCTION_NAME, read_call("a.js")),
        review_result("c1", GET_CONTENT_FUNCTION_NAME, "export const a = 1;")},
       true},
      {"listing_result_last",
       {review_call("c1", "list_directory", Json{{"path", ""}}), review_result("c1", "list_directory", "[FILE] a.js")},
       false},
      {"manage_memory_result_last",
       {review_call("c1", "manage_memory", Json{{"content", "a.js"}}),
        review_result("c1", "manage_memory", "created memory 1")},
       false},
      {"a_file_read_then_a_listing_in_one_step",
       {chat::ai_message(
            "", {{"c1", GET_CONTENT_FUNCTION_NAME, read_call("a.js")}, {"c2", "list_directory", Json{{"path", ""}}}}),
        review_result("c1", GET_CONTENT_FUNCTION_NAME, "export const a = 1;"),
        review_result("c2", "list_directory", "[FILE] a.js")},
       false},
      {"the_human_message_last", {}, false},
  };
  // The OpenAI form nests the tool name under function, while the Anthropic form puts it beside
  // the type. Both say the same thing: the model must call manage_memory.
  const Json forced = GetParam() == ReviewApi::OpenAI
                          ? Json::parse(R"({"type": "function", "function": {"name": "manage_memory"}})")
                          : Json::parse(R"({"type": "tool", "name": "manage_memory"})");
  for (const LastMessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One answer is queued for each case just before its call, so the cases do not take answers
    // from one another.
    api_.answer({"noted", {}});
    call(GetParam(), with(opening(), c.tail));
    // The request bodies pile up over the loop, so the last one belongs to the present case.
    const Json body = request_bodies().back();
    // For a free choice the key must be missing altogether; an explicit automatic value would fail
    // as well.
    if (c.forced)
      EXPECT_EQ(body.at("tool_choice"), forced);
    else
      EXPECT_FALSE(body.contains("tool_choice"));
    // The two reader tools and the memory tool make three. Forcing narrows the choice but not the
    // list of tools offered.
    ASSERT_EQ(body.at("tools").size(), 3U);  // bound every time, the memory tool among them
  }
}

INSTANTIATE_TEST_SUITE_P(Apis, ForcedChoiceTest, ::testing::Values(ReviewApi::OpenAI, ReviewApi::Anthropic),
                         review_api_name);

// ---- summarisation ----

constexpr std::int64_t kSummaryClock = 1700000000;

// The summary is put together from the store, the context and the clock, so this fixture has no
// model API.
class SummarizationTest : public ::testing::Test {
 protected:
  // Keeps the input state in held_, which merged() needs afterwards, so summarize() must run first
  // in a test.
  ReviewFilesAgentState summarize(const std::vector<chat::Message>& conversation,
                                  std::optional<Json> context = std::nullopt) {
    held_ = ReviewFilesAgentState{review_messages(conversation), std::move(context)};
    return build_summarization_node(store_, clock_)(held_);
  }
  // The conversation after the update is merged the way the review graph merges it.
  std::vector<chat::Message> merged(const ReviewFilesAgentState& update) {
    // Works on a copy, so held_ still has the original messages for later comparisons.
    ReviewFilesAgentState state = held_;
    graph::merge(state, update);
    return graph_utils::plain_messages(*state.messages);
  }

  std::shared_ptr<MemoryStore> store_ = std::make_shared<MemoryStore>();
  // The clock stands still, so the id of the summary message, which contains the seconds, can be
  // written down in the expected value.
  rirorer::testing::FakeClock clock_{std::chrono::system_clock::time_point{std::chrono::seconds{kSummaryClock}}};
  rirorer::testing::LogCapture log_{"root", logging::DEBUG};
  ReviewFilesAgentState held_;
};

// The opening messages and one human message of filler, counted at exactly
// `tokens` by the counter the node uses.
std::vector<chat::Message> conversation_of(long tokens) {
  // The size starts a little low and grows by one character until the count fits. With opening
  // messages counted at 20 and a target of 80000, it starts at (80000 - 20 - 8) * 4 = 319888
  // characters. The lower bound of 0 matters for small targets, since a negative number would turn
  // into a huge size_t.
  const long opening_count = chat::count_tokens_approximately(opening());
  for (std::size_t size = static_cast<std::size_t>(std::max(0L, (tokens - opening_count - 8) * 4));; ++size) {
    const auto conversation = with(opening(), {chat::human_message(std::string(size, 'x'))});
    const long count = chat::count_tokens_approximately(conversation);
    if (count < tokens) continue;
    // The loop stops at the first count that is not below the target. This check catches a count
    // that jumped over it, or a start that was already too high, so the threshold tests cannot
    // pass on a wrong size.
    EXPECT_EQ(count, tokens) << "no filler is counted at exactly this many tokens";
    return conversation;
  }
}

// At about four characters a token this text alone reaches the threshold: 4 * 80000 = 320000
// characters. With it, a conversation is large enough to be summarised and the text itself cannot
// be kept.
std::string huge_text() { return std::string(4 * SUMMARIZATION_TOKENS, 'y'); }

TEST_F(SummarizationTest, OneTokenBelowTheThresholdChangesNothing) {
  // 79999 tokens, the largest conversation that must be left alone.
  const auto conversation = conversation_of(SUMMARIZATION_TOKENS - 1);
  const ReviewFilesAgentState update = summarize(conversation);
  EXPECT_EQ(update.messages, held_.messages);  // the very messages held
  // An update without a context leaves the one in the state as it is.
  EXPECT_FALSE(update.context);
  // The same messages go through the merge a second time and must not appear twice.
  EXPECT_EQ(merged(update), conversation);
  EXPECT_THAT(log_.lines_of("root"),
              ::testing::ElementsAre("DEBUG Total tokens are less than 80000, skipping summarization."));
}

TEST_F(SummarizationTest, AtTheThresholdItIsSummarised) {
  // Exactly 80000 tokens, so the threshold itself already belongs to the summarising side.
  const auto conversation = conversation_of(SUMMARIZATION_TOKENS);
  const ReviewFilesAgentState update = summarize(conversation);
  ASSERT_FALSE(update.messages->empty());
  // The removal marker has to come first: the merge then clears the old messages before it adds
  // the kept ones, and does not append to them.
  EXPECT_EQ(update.messages->front()->role, chat::Role::Remove);
  EXPECT_EQ(merged(update), conversation);  // everything fits the budget, so all of it is kept
  EXPECT_THAT(log_.lines_of("root"), ::testing::Contains("DEBUG Total tokens: 80000, proceeding with summarization."));
}

TEST_F(SummarizationTest, AManageMemoryResultLastIsSkippedBeforeAnyCounting) {
  // The result is large enough to pass the threshold, so the size cannot be the reason for
  // skipping. The rule about the last message is checked first, and no line about a token total is
  // logged.
  const auto conversation = with(opening(), {review_call("m1", "manage_memory", Json{{"content", "a.js"}}),
                                             review_result("m1", "manage_memory", huge_text())});
  const ReviewFilesAgentState update = summarize(conversation);
  EXPECT_EQ(update.messages, held_.messages);
  EXPECT_THAT(log_.lines_of("root"),
              ::testing::ElementsAre("DEBUG Found tool call to manage_memory, skipping summarization."));
}

TEST_F(SummarizationTest, OneMessageLeftByTheTrimmingIsTheError) {
  try {
    // The human message is too large to be kept, so trimming leaves the system message alone, and
    // a single message is not enough for a summary.
    summarize({chat::system_message(kReviewSystemText), chat::human_message(huge_text())});
    FAIL() << "expected the error";
  } catch (const core::InvalidValueError& error) {
    EXPECT_STREQ(error.what(),
                 "Not enough messages to summarize. At least one system message and one AIMessage are required.");
  }
}

// A memory saved early, then a file too large for the budget.
std::vector<chat::Message> memory_then_huge_file() {
  // Trimming drops the huge result together with the call that asked for it. What remains ends in
  // the manage_memory result, which is the condition for writing a summary.
  return with(opening(), {review_call("m1", "manage_memory", Json{{"content", "a.js: the cart"}}),
                          review_result("m1", "manage_memory", "created memory 1"),
                          review_call("c2", GET_CONTENT_FUNCTION_NAME, read_call("big.js")),
                          review_result("c2", GET_CONTENT_FUNCTION_NAME, huge_text())});
}

TEST_F(SummarizationTest, AKeptPartEndingInASavedMemoryBecomesTheSystemMessageAndTheSummary) {
  // Two memories lie in the searched namespace and one outside it. The third put has an additional
  // field, which shows that the summary prints the whole stored value and not just its content.
  store_->put({MEMORY_NAMESPACE}, "1", Json{{"content", "a.js: the cart"}});
  store_->put({"elsewhere"}, "2", Json{{"content", "not searched"}});
  store_->put({MEMORY_NAMESPACE}, "3", Json{{"content", "b.js: the total"}, {"relevant", true}});
  const ReviewFilesAgentState update = summarize(memory_then_huge_file(), Json{{"reviewed_files", {"a.js", "b.js"}}});

  // The file names are joined by commas, while the memories appear as a list in Python notation,
  // with single quotes and True. The line breaks and indents are part of the expected text.
  const std::string summary =
      "\n                In summary,\n                I already reviewed files: a.js, b.js. So, I wont check them "
      "again\n                I considered following files relevant: [{'content': 'a.js: the cart'}, {'content': "
      "'b.js: the total', 'relevant': True}].\n            ";
  ASSERT_EQ(update.messages->size(), 3U);
  EXPECT_EQ(update.messages->at(0)->role, chat::Role::Remove);
  // This id asks the merge to drop all messages held so far, so the update needs no removal entry
  // for each one.
  EXPECT_EQ(update.messages->at(0)->id, "__remove_all__");
  EXPECT_EQ(static_cast<const chat::Message&>(*update.messages->at(1)), chat::system_message(kReviewSystemText));
  chat::Message expected = chat::ai_message(summary);
  // The id is built from the fixed clock, 1700000000 seconds, so another time source in the node
  // would show up here.
  expected.id = "summary_1700000000";
  EXPECT_EQ(static_cast<const chat::Message&>(*update.messages->at(2)), expected);
  // Of the kept part just the system message stays. The task text and the memory call give way to
  // the summary.
  EXPECT_EQ(merged(update), (std::vector<chat::Message>{chat::system_message(kReviewSystemText), expected}));
  // The empty prefix matches all namespaces, so the count of 3 includes the entry stored
  // elsewhere. Summarising reads the store and removes nothing.
  EXPECT_EQ(store_->search({}).size(), 3U);  // the memories stay
  // Other lines may be logged around these two, so the check asks for them and not for the full
  // list.
  EXPECT_THAT(log_.lines_of("root"),
              ::testing::IsSupersetOf({"DEBUG Relevant files from memory: [{'content': 'a.js: the cart'}, "
                                       "{'content': 'b.js: the total', 'relevant': True}]",
                                       "DEBUG Reviewed files: ['a.js', 'b.js']"}));
}

TEST_F(SummarizationTest, TheSummaryWithNoFileReviewedAndNoMemoryFound) {
  // There is no context and the store is empty, so both lists in the summary are blank. The
  // sentences around them stay, and no error is raised.
  const ReviewFilesAgentState update = summarize(memory_then_huge_file());
  EXPECT_EQ(update.messages->at(2)->content,
            "\n                In summary,\n                I already reviewed files: . So, I wont check them "
            "again\n                I considered following files relevant: [].\n            ");
}

TEST_F(SummarizationTest, AKeptPartWithoutASavedMemoryIsKeptAsItIsWithNothingAdded) {
  // The kept part ends in a file content result here, not in a saved memory. A summary at this
  // point would lose what was read in a.js, because no memory holds it yet.
  const auto conversation = with(opening(), {review_call("c1", GET_CONTENT_FUNCTION_NAME, read_call("a.js")),
                                             review_result("c1", GET_CONTENT_FUNCTION_NAME, "export const a = 1;"),
                                             review_call("c2", GET_CONTENT_FUNCTION_NAME, read_call("big.js")),
                                             review_result("c2", GET_CONTENT_FUNCTION_NAME, huge_text())});
  const ReviewFilesAgentState update = summarize(conversation);
  // The removal marker and four kept messages make five.
  ASSERT_EQ(update.messages->size(), 5U);
  EXPECT_EQ(update.messages->at(0)->role, chat::Role::Remove);
  // The four are the two opening messages, the call for a.js and its result. The call for big.js
  // goes with its result, so no tool call is left without an answer.
  const std::vector<chat::Message> kept(conversation.begin(), conversation.begin() + 4);
  EXPECT_EQ(merged(update), kept);
  EXPECT_THAT(log_.lines_of("root"),
              ::testing::Contains("DEBUG Memory not yet updated, adding manage_memory tool call."));
}

// ---- the memories' text ----

struct MemoriesCase {
  std::string name;
  // No value and an empty list are separate inputs, though both give the same fallback text.
  std::optional<std::vector<MemoryItem>> memories;
  std::string text;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to print a parameter, so
// a failing case is shown by its name and not as raw bytes.
void PrintTo(const MemoriesCase& c, std::ostream* out) { *out << c.name; }

class MemoriesTextTest : public ::testing::TestWithParam<MemoriesCase> {};

TEST_P(MemoriesTextTest, CollectsTheContentOfEachMemoryInOrder) {
  EXPECT_EQ(extract_all_memories_content(GetParam().memories), GetParam().text);
}

// The namespace and key are the same for all items, since the text depends on the value alone.
// std::nullopt stands for an item that has no value.
MemoryItem memory(std::optional<Json> value) { return MemoryItem{{MEMORY_NAMESPACE}, "k", std::move(value)}; }

// The fallback text belongs to a missing or empty list. A list whose items are all skipped gives
// an empty string: no value, a plain string, an array, an object without content, and an empty
// content. In the last case the skipped item leaves no additional blank line between its
// neighbours, and a line break inside a memory is kept.
INSTANTIATE_TEST_SUITE_P(
    Items, MemoriesTextTest,
    ::testing::Values(
        MemoriesCase{"none", std::nullopt, "No memories found."},
        MemoriesCase{"no_items", std::vector<MemoryItem>{}, "No memories found."},
        MemoriesCase{"every_item_skipped",
                     std::vector<MemoryItem>{memory(std::nullopt), memory(Json("a.js")), memory(Json::array({"x"})),
                                             memory(Json{{"summary", "x"}}), memory(Json{{"content", ""}})},
                     ""},
        MemoriesCase{"several_joined_by_an_empty_line_in_order",
                     std::vector<MemoryItem>{memory(Json{{"content", "a.js: the cart"}}), memory(std::nullopt),
                                             memory(Json{{"content", "b.js: the total"}, {"extra", 1}}),
                                             memory(Json{{"content", "c.js\nmultiline"}})},
                     "a.js: the cart\n\nb.js: the total\n\nc.js\nmultiline"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::node_action
