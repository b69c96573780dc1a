// The tool-call helpers over a chat history: finding a tool's last result,
// keeping only completed tool calls, trimming to a budget, the history as
// text and the route after the model's answer.
#include "workflow/graph/utils.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <tuple>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/graph/state.hpp"
#include "support/graph/topology.hpp"
#include "testing/log_capture.hpp"
#include "workflow/state/state_types.hpp"

namespace rirorer::workflow::graph_utils {
namespace {

using chat::ai_message;
using chat::human_message;
using chat::Message;
using chat::system_message;
using chat::tool_message;
using chat::ToolCall;
using Json = core::Json;
using rirorer::testing::LogCapture;

// The id doubles as the argument `q`, so two calls with different ids also differ in their
// arguments.
ToolCall call(const std::string& id, const std::string& name = "search") { return {id, name, Json{{"q", id}}}; }
// A result belongs to the call with the same id: result("a") answers call("a"). The id is in the
// text as well, so a mixed-up result shows in a comparison.
Message result(const std::string& id, const std::string& name = "search") {
  return tool_message("result " + id, id, name);
}

// The text of the debug line that trim_uncompleted_tool_calls logs for a result it drops. The test
// counts these lines, so the wording has to match exactly.
constexpr char SKIPPED[] = "Skipping ToolMessage without AIMessage";

// Copies the messages out of their shared pointers, for helpers such as messages_to_text that take
// them by value type.
Messages plain(const std::vector<state::MessagePtr>& messages) {
  Messages copies;
  for (const auto& message : messages) copies.push_back(*message);
  return copies;
}

// ---- find_last_tool_call_index ----

struct FindCase {
  std::string name;
  Messages messages;
  // Counted from 0 over the whole history, with -1 when the tool has no result in it.
  long index;
};

void PrintTo(const FindCase& c, std::ostream* out) { *out << c.name; }

class FindLastTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindLastTest, GivesThePositionOfTheToolsLastResult) {
  EXPECT_EQ(find_last_tool_call_index(GetParam().messages, "manage_memory"), GetParam().index);
}

// In the second case the results of manage_memory stand at 0 and 2. The message at 3 is a tool
// result too, but of "search", so the answer is 2 and not the last position.
INSTANTIATE_TEST_SUITE_P(
    Histories, FindLastTest,
    ::testing::Values(
        FindCase{"empty", {}, -1},
        FindCase{"the_later_of_two_results",
                 {result("a", "manage_memory"), human_message("x"), result("b", "manage_memory"), result("c")},
                 2},
        FindCase{"other_kinds_carrying_the_name_do_not_count",
                 {[] {
                    // This AI message carries the tool's name as its text, as the name of its call
                    // and as its own name, so only its role keeps it from being taken for a
                    // result. The result behind it belongs to "search", which leaves -1.
                    Message ai = ai_message("manage_memory", {call("a", "manage_memory")});
                    ai.name = "manage_memory";
                    return ai;
                  }(),
                  result("a")},
                 -1},
        FindCase{"names_compare_exactly", {result("a", "Manage_Memory")}, -1}),
    [](const auto& info) { return info.param.name; });

// ---- trim_uncompleted_tool_calls ----

struct CompleteCase {
  std::string name;
  Messages messages;
  Messages expected;
  // How many results are dropped with a log line. Calls that are removed for want of a result log
  // nothing and do not count here.
  int skipped_logs;
};

void PrintTo(const CompleteCase& c, std::ostream* out) { *out << c.name; }

class CompleteTest : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(CompleteTest, KeepsOnlyCompletedCallsWithTheirResults) {
  // The capture has to exist before the call, and it listens at DEBUG because the skip lines are
  // logged at that level.
  LogCapture log("root", logging::DEBUG);
  const Messages before = GetParam().messages;
  EXPECT_EQ(trim_uncompleted_tool_calls(GetParam().messages), GetParam().expected);
  EXPECT_EQ(GetParam().messages, before) << "the given history is not changed";
  // The expected list repeats the one line skipped_logs times. For 0 it is empty, so a case that
  // should log nothing fails on a stray line.
  EXPECT_EQ(log.lines_of("root"),
            std::vector<std::string>(static_cast<std::size_t>(GetParam().skipped_logs), std::string("DEBUG ") + SKIPPED));
}

// Results count only while they directly follow their AI message. A human message in between ends
// that stretch: call a is then unanswered and its message goes, and the late result a is dropped
// with one log line. An AI message survives with just its answered calls, and the results are put
// in the order of those calls, so b, a becomes a, b. With two results for one call, "second" takes
// the place of "first" and one line is logged.
INSTANTIATE_TEST_SUITE_P(
    Histories, CompleteTest,
    ::testing::Values(
        CompleteCase{"empty", {}, {}, 0},
        CompleteCase{"no_tool_calls",
                     {system_message("s"), human_message("h"), ai_message("a")},
                     {system_message("s"), human_message("h"), ai_message("a")},
                     0},
        CompleteCase{"unanswered_calls_at_the_end_drop_the_ai_message",
                     {human_message("h"), ai_message("let me look", {call("a")})},
                     {human_message("h")},
                     0},
        CompleteCase{"only_the_answered_call_stays",
                     {ai_message("t", {call("a"), call("b")}), result("b")},
                     {ai_message("t", {call("b")}), result("b")},
                     0},
        CompleteCase{"results_follow_the_order_of_the_calls",
                     {ai_message("t", {call("a"), call("b")}), result("b"), result("a"), human_message("next")},
                     {ai_message("t", {call("a"), call("b")}), result("a"), result("b"), human_message("next")},
                     0},
        CompleteCase{"a_result_behind_a_human_message_is_dropped",
                     {ai_message("t", {call("a")}), human_message("wait"), result("a")},
                     {human_message("wait")},
                     1},
        CompleteCase{"a_result_at_the_head_or_of_an_unknown_call_is_dropped",
                     {result("x"), ai_message("t", {call("a")}), result("a"), result("zz")},
                     {ai_message("t", {call("a")}), result("a")},
                     2},
        CompleteCase{"the_later_of_two_results_of_one_call_wins",
                     {ai_message("t", {call("a")}), tool_message("first", "a", "search"),
                      tool_message("second", "a", "search")},
                     {ai_message("t", {call("a")}), tool_message("second", "a", "search")},
                     1}),
    [](const auto& info) { return info.param.name; });

// ---- trim_messages_tool_calls ----

// Each message counts one token, so the budget is the number of messages kept.
long one_per_message(const Message&) { return 1; }

// One AI message asks for two tools, and the manage_memory result comes before the other one. A
// budget or a cut can therefore fall between the two results. The budget cases refer to these
// messages by position, so keep the order.
const Messages kLoop = {
    system_message("s"),                                                      // 0
    ai_message("remember and search", {call("m1", "manage_memory"), call("s1")}),  // 1
    result("m1", "manage_memory"),                                           // 2
    result("s1"),                                                            // 3
    ai_message("answer"),                                                    // 4
    human_message("more"),                                                   // 5
};

struct BudgetCase {
  std::string name;
  Messages messages;
  // The budget given to the counter. With one_per_message, 3 lets the first three messages
  // through.
  long max_tokens;
  Messages expected;
};

void PrintTo(const BudgetCase& c, std::ostream* out) { *out << c.name; }

class TrimToolCallsTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(TrimToolCallsTest, TrimsCompletesAndCutsAfterTheToolsLastResult) {
  // The wrapper type says which kind of counter is passed: this one is asked about a single
  // message, while ListTokenCounter is given a whole list.
  EXPECT_EQ(trim_messages_tool_calls(GetParam().messages, GetParam().max_tokens,
                                     chat::MessageTokenCounter(one_per_message), "manage_memory"),
            GetParam().expected);
}

// The steps run in the order trim, complete, cut. With 3, messages 0 to 2 fit, the result of s1
// does not, and so s1 is taken out of the AI message. With 2, no result fits and the AI message
// goes too. With 100, both calls are complete when the calls are checked, and only then is the
// list cut behind position 2, which is why s1 stays in the AI message. If the cut came first, s1
// would be removed there as well.
INSTANTIATE_TEST_SUITE_P(
    Budgets, TrimToolCallsTest,
    ::testing::Values(
        BudgetCase{"below_the_first_message", kLoop, 0, {}},
        BudgetCase{"inside_the_reply_run_keeps_the_calls_that_fit", kLoop, 3,
                   {kLoop[0], ai_message("remember and search", {call("m1", "manage_memory")}), kLoop[2]}},
        BudgetCase{"inside_the_reply_run_before_any_result_drops_the_ai_message", kLoop, 2, {kLoop[0]}},
        // The other tool's result follows the memory result and is cut,
        // while the AI message keeps that call.
        BudgetCase{"everything_after_the_memory_result_is_cut", kLoop, 100, {kLoop[0], kLoop[1], kLoop[2]}},
        BudgetCase{"without_a_memory_result_nothing_is_cut",
                   {system_message("s"), ai_message("t", {call("s1")}), result("s1"), ai_message("answer")}, 100,
                   {system_message("s"), ai_message("t", {call("s1")}), result("s1"), ai_message("answer")}}),
    [](const auto& info) { return info.param.name; });

TEST(TrimToolCalls, TheApproximateCounterServesAsAListCounter) {
  // Each text of 40 characters counts 40 / 4 = 10 tokens, and 3 are added per message. A budget of
  // 20 therefore holds the first message and not both. No tool named "m" has a result here, so the
  // final cut changes nothing.
  const Messages history = {human_message(std::string(40, 'x')), human_message(std::string(40, 'y'))};
  // 10 + 3 tokens for the first message alone, 26 for both.
  EXPECT_EQ(trim_messages_tool_calls(history, 20, chat::ListTokenCounter(chat::count_tokens_approximately), "m"),
            Messages{history[0]});
}

// ---- messages_to_text ----

struct TextCase {
  std::string name;
  Messages messages;
  std::string text;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class TextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextTest, OneLabelledEntryPerMessage) { EXPECT_EQ(messages_to_text(GetParam().messages), GetParam().text); }

// Exactly as long as a tool result may be before it is shortened. The cases add an "s" to go one
// over, and its absence in the output shows where the cut fell.
const std::string k100(100, 'r');

// Entries are joined by a newline with none at the end, and a newline inside a text is kept as it
// is. Each tool call takes a line of its own below the AI text, written like a Python dict with
// single quotes. The limit of 100 characters applies to tool results: an AI text of 101 characters
// comes out whole.
INSTANTIATE_TEST_SUITE_P(
    Histories, TextTest,
    ::testing::Values(
        TextCase{"empty", {}, ""},
        TextCase{"kinds_and_tool_calls",
                 {system_message("rules"), human_message("two\nlines"),
                  ai_message("calling", {{"c1", "read", Json{{"path", "a.py"}}}, {"c2", "ls", Json::object()}}),
                  tool_message("ok", "c1", "read"), ai_message("done")},
                 "[system] rules\n[human] two\nlines\n[ai] calling\n"
                 "↳ tool_call: {'name': 'read', 'args': {'path': 'a.py'}, 'id': 'c1', 'type': 'tool_call'}\n"
                 "↳ tool_call: {'name': 'ls', 'args': {}, 'id': 'c2', 'type': 'tool_call'}\n"
                 "[tool] ok\n[ai] done"},
        TextCase{"a_tool_result_of_100_characters_stays_whole", {tool_message(k100, "c")}, "[tool] " + k100},
        TextCase{"a_tool_result_of_101_characters_is_cut", {tool_message(k100 + "s", "c")}, "[tool] " + k100 + "..."},
        // Characters, not bytes: 101 "é" give 100 of them.
        TextCase{"characters_are_code_points", {tool_message([] {
                                                    // In UTF-8 "é" takes two bytes, so these 101
                                                    // characters are 202 bytes. A cut after 100 bytes
                                                    // would leave only 50 of them, and an odd limit
                                                    // could split one in half.
                                                    std::string text;
                                                    for (int i = 0; i < 101; ++i) text += "é";
                                                    return text;
                                                  }(), "c")},
                 [] {
                   // The label and the three dots are not counted in the 100 characters.
                   std::string text = "[tool] ";
                   for (int i = 0; i < 100; ++i) text += "é";
                   return text + "...";
                 }()},
        TextCase{"ai_content_is_never_shortened", {ai_message(k100 + "s")}, "[ai] " + k100 + "s"}),
    [](const auto& info) { return info.param.name; });

// ---- should_continue ----

struct LoopState {
  // should_continue accepts this struct, defined only for the test, so a state needs no more than
  // an optional `messages` list to be routed.
  std::optional<std::vector<state::MessagePtr>> messages;
};

// The human message in front makes sure the route is taken from the last message and not from the
// first.
LoopState state_ending_with(Message last) {
  return LoopState{std::vector<state::MessagePtr>{std::make_shared<const model::Message>(human_message("hi")),
                                                  std::make_shared<const model::Message>(std::move(last))}};
}

TEST(ShouldContinue, ToolsWhileTheModelAsksForThemElseTheEnd) {
  {
    // The inner block ends this capture before the second one starts, so the two never listen to
    // the root logger at the same time.
    LogCapture log("root", logging::DEBUG);
    // An answer without tool calls goes to the end of the graph, and silently.
    EXPECT_EQ(should_continue(state_ending_with(ai_message("final"))), graph::END);
    EXPECT_TRUE(log.lines_of("root").empty());
  }
  LogCapture log("root", logging::DEBUG);
  // The text is empty here, so it is the call alone that sends the run to the node named "tools".
  EXPECT_EQ(should_continue(state_ending_with(ai_message("", {{"c1", "read", Json{{"p", "x"}}}}))), "tools");
  // Two lines are expected in this order: the notice, then the list of calls in the same
  // Python-like form that messages_to_text uses for one call.
  EXPECT_EQ(log.lines_of("root"),
            (std::vector<std::string>{
                "DEBUG Tool calls found, continuing to tools node.",
                "DEBUG [{'name': 'read', 'args': {'p': 'x'}, 'id': 'c1', 'type': 'tool_call'}]"}));
}

// ---- add_messages: the conversation key's reducer, through the engine ----

struct ConversationState {
  std::optional<std::vector<state::MessagePtr>> messages;

  // Compares the optional lists pointer by pointer, so two states with equal texts in different
  // message objects are not equal.
  bool operator==(const ConversationState&) const = default;

  // Ties the key "messages" to the field and to add_messages as its reducer. This is how
  // graph::merge below comes to call the function under test.
  static constexpr auto state_schema() {
    return graph::key_table<ConversationState>(std::make_tuple(
        graph::state_key<ConversationState>("messages", &ConversationState::messages, add_messages)));
  }
};

// The id has to be set before the message goes into the shared object, which is const from then
// on. Without a second argument the id is empty.
state::MessagePtr shared(Message message, std::string id = {}) {
  message.id = std::move(id);
  return std::make_shared<const model::Message>(std::move(message));
}

// The messages of the table: each one object, so identity tells them apart.
struct Conversation {
  // This message and fresh_system have the same text but are two objects, so a test can tell
  // whether the old one was kept or the new one put in.
  state::MessagePtr system = shared(system_message("You review files."));
  state::MessagePtr task = shared(human_message("Fix the cart"));
  state::MessagePtr answer = shared(ai_message("Reading a.js"));
  // Shares its id with renoted while the text differs: a merge that goes by id must put one in the
  // place of the other.
  state::MessagePtr noted = shared(ai_message("noted"), "note_1");
  state::MessagePtr renoted = shared(ai_message("noted again"), "note_1");
  state::MessagePtr fresh_system = shared(system_message("You review files."));
  state::MessagePtr summary = shared(ai_message("In summary"), "summary_1700000000");
  state::MessagePtr later = shared(human_message("go on"));
};

using Held = state::MessagePtr Conversation::*;

// The lists hold pointers to members instead of messages, because the parameters are made before
// any Conversation exists. Each test resolves them against its own object.
struct AddMessagesCase {
  std::string name;
  std::vector<Held> held;
  std::vector<Held> update;  // a null entry stands for remove_all_messages()
  std::vector<Held> expected;
};

void PrintTo(const AddMessagesCase& c, std::ostream* out) { *out << c.name; }

class AddMessagesTest : public ::testing::TestWithParam<AddMessagesCase> {};

// Turns the members into the message pointers of one given Conversation. A null entry becomes the
// marker, and only the update lists of the table use one.
std::vector<state::MessagePtr> pick(const Conversation& conversation, const std::vector<Held>& which,
                                    const state::MessagePtr& marker) {
  std::vector<state::MessagePtr> picked;
  for (const auto member : which) picked.push_back(member ? conversation.*member : marker);
  return picked;
}

TEST_P(AddMessagesTest, MergesTheUpdateByTheConversationsRule) {
  // All three lists are picked from this one object. A second Conversation would hold different
  // pointers, and the comparison by identity would fail.
  const Conversation c;
  const state::MessagePtr marker = remove_all_messages();
  ConversationState state{pick(c, GetParam().held, marker)};
  // The update goes through the engine's merge and not straight to add_messages, so the schema's
  // link to the reducer is tested too.
  graph::merge(state, ConversationState{pick(c, GetParam().update, marker)});
  // The vectors compare by address. Those say little when a case fails, so the texts are printed
  // with them.
  EXPECT_EQ(*state.messages, pick(c, GetParam().expected, marker)) << messages_to_text(plain(*state.messages));
}

// A null of the right pointer-to-member type, which gives the marker a readable name in the table.
constexpr Held kRemoveAll = nullptr;

// A known id replaces in place: renoted lands at position 1, between system and task, not at the
// end. A marker clears the held messages and also whatever stood before it in the same update, so
// answer is lost while summary and later stay. The messages handed back in the two cases after
// that have no id, yet they are not added twice. In the last case the held list is present but
// empty, not an unset optional.
INSTANTIATE_TEST_SUITE_P(
    Updates, AddMessagesTest,
    ::testing::Values(
        AddMessagesCase{"new_messages_are_appended",
                        {&Conversation::system, &Conversation::task},
                        {&Conversation::answer},
                        {&Conversation::system, &Conversation::task, &Conversation::answer}},
        AddMessagesCase{"a_message_with_a_held_id_replaces_it_in_place",
                        {&Conversation::system, &Conversation::noted, &Conversation::task},
                        {&Conversation::renoted},
                        {&Conversation::system, &Conversation::renoted, &Conversation::task}},
        AddMessagesCase{"the_marker_and_two_messages_leave_exactly_those_two",
                        {&Conversation::system, &Conversation::task, &Conversation::answer},
                        {kRemoveAll, &Conversation::fresh_system, &Conversation::summary},
                        {&Conversation::fresh_system, &Conversation::summary}},
        AddMessagesCase{"a_marker_inside_an_update_drops_the_updates_earlier_messages_too",
                        {&Conversation::system, &Conversation::task},
                        {&Conversation::answer, kRemoveAll, &Conversation::summary, &Conversation::later},
                        {&Conversation::summary, &Conversation::later}},
        AddMessagesCase{"the_conversation_handed_back_unchanged_adds_nothing",
                        {&Conversation::system, &Conversation::task, &Conversation::answer},
                        {&Conversation::system, &Conversation::task, &Conversation::answer},
                        {&Conversation::system, &Conversation::task, &Conversation::answer}},
        AddMessagesCase{"the_conversation_handed_back_with_more_adds_only_the_more",
                        {&Conversation::system, &Conversation::task},
                        {&Conversation::system, &Conversation::task, &Conversation::later},
                        {&Conversation::system, &Conversation::task, &Conversation::later}},
        AddMessagesCase{"a_first_update_starts_the_conversation",
                        {},
                        {&Conversation::system, &Conversation::task},
                        {&Conversation::system, &Conversation::task}}),
    [](const auto& info) { return info.param.name; });

// The marker is an ordinary message told apart by its role, with a reserved id that means the
// whole conversation and not one message.
TEST(AddMessages, TheMarkerIsARemoveMessage) {
  const state::MessagePtr marker = remove_all_messages();
  EXPECT_EQ(marker->role, chat::Role::Remove);
  EXPECT_EQ(marker->id, "__remove_all__");
}

TEST(AddMessages, AMarkerOfOneIdTakesOutThatMessageAndOnlyAHeldOne) {
  const state::MessagePtr task = shared(human_message("task"), "task_1");
  const state::MessagePtr note = shared(ai_message("noted"), "note_1");
  // Builds a marker for a single message: the role says remove and the id names the target. No
  // text is set.
  const auto remove = [](const std::string& id) {
    Message marker;
    marker.role = chat::Role::Remove;
    return shared(std::move(marker), id);
  };
  // The marker is used up by the merge: it takes task out and does not appear in the result
  // itself.
  EXPECT_EQ(add_messages({task, note}, {remove("task_1")}), (std::vector<state::MessagePtr>{note}));
  // A message of the update itself can be taken out by a later marker.
  EXPECT_EQ(add_messages({task}, {note, remove("note_1")}), (std::vector<state::MessagePtr>{task}));
  // An id that nothing in the conversation carries is an error and is not passed over quietly.
  EXPECT_THROW(add_messages({task}, {remove("gone")}), core::InvalidValueError);
  // An empty id names no message, so it is refused as well.
  EXPECT_THROW(add_messages({task}, {remove("")}), core::InvalidValueError);
  // A null pointer in the update is reported as an invalid value, so it never gets into the
  // conversation.
  EXPECT_THROW(add_messages({task}, {state::MessagePtr()}), core::InvalidValueError);
}

}  // namespace
}  // namespace rirorer::workflow::graph_utils
