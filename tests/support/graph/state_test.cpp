/*
 * Checks how an update is merged into a state, which keys count as present and how a state is
 * written as JSON. A state is a struct of optionals with a table that gives each key a name and a
 * combining rule, and merge, keys_present and to_json all work from that table. The outer optional
 * tells whether a key is present, so a null value or an empty list can be present too. Rules that
 * make no sense for a key are refused when the table is built, before a merge takes place.
 */
#include "support/graph/state.hpp"

#include <map>
#include <memory>
#include <ostream>

#include "support/core/json_map.hpp"
#include "support/graph/state_json.hpp"

namespace rirorer::graph {
namespace {

struct Message {
  std::string role;
  std::string text;
  bool operator==(const Message&) const = default;
  // Gives messages a JSON form with named fields. The table is built on first use and shared
  // afterwards.
  static const core::JsonFields<Message>& json_fields() {
    static const auto fields = core::JsonFields<Message>().field("role", &Message::role).field("text", &Message::text);
    return fields;
  }
};

struct Opaque {  // no JSON codec
  int n = 0;
  bool operator==(const Opaque&) const = default;
};

// Covers the kinds of value a key can hold: lists, plain values, a nullable one, pointers, a map
// and a type without JSON form.
struct TestState {
  std::optional<std::vector<Message>> messages;
  std::optional<std::string> error;
  std::optional<int> count;
  std::optional<std::vector<std::string>> tags;
  // Two levels: an empty outer optional means the key is absent, an empty inner one that it is
  // present and null.
  std::optional<std::optional<std::string>> ticket;
  // Equality compares the pointer, not the object behind it.
  std::optional<std::shared_ptr<const Opaque>> task;
  std::optional<std::vector<Opaque>> opaques;
  std::optional<std::map<std::string, int>> errors_by_repo;
  std::optional<std::vector<std::shared_ptr<const Message>>> events;  // compared by identity

  bool operator==(const TestState&) const = default;

  // Only messages and events append. tags and opaques are lists as well but are replaced whole, so
  // the rule comes from the table and not from the type.
  static constexpr auto state_schema() {
    return StateSchema<TestState>()
        .key("messages", &TestState::messages, Merge::Append)
        .key("error", &TestState::error)
        .key("count", &TestState::count)
        .key("tags", &TestState::tags)
        .key("ticket", &TestState::ticket)
        .key("task", &TestState::task)
        .key("opaques", &TestState::opaques)
        .key("errors_by_repo", &TestState::errors_by_repo)
        .key("events", &TestState::events, Merge::Append);
  }
};

// Stops the build if the struct no longer meets what the graph asks of a state.
static_assert(GraphState<TestState>);

Message msg(std::string text) { return {"user", std::move(text)}; }

TestState with_messages(std::vector<std::string> texts) {
  TestState s;
  // Makes the key present even when no texts are given, so with_messages({}) is an empty list and
  // not an absent one.
  s.messages.emplace();
  for (auto& t : texts) s.messages->push_back(msg(std::move(t)));
  return s;
}

struct MergeCase {
  std::string name;
  TestState held;
  TestState update;
  TestState expected;
  friend void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

// merge changes its first argument in place, so the held state is copied from the parameter first.
TEST_P(MergeTest, AppliesTheKeysCombiningRule) {
  TestState state = GetParam().held;
  merge(state, GetParam().update);
  EXPECT_EQ(state, GetParam().expected) << to_json(state).dump();
}

// Sets several replace keys, so a case that changes one of them also shows that the others stay.
TestState replace_held() {
  TestState s;
  s.count = 1;
  s.error = "boom";
  s.tags = std::vector<std::string>{"x"};
  s.ticket = std::optional<std::string>("T-1");
  return s;
}

// The append cases turn on whether the update starts with the whole held list. Held {a, b} and
// update {a, b, c} adds only c. {b, c} doesn't start that way, so all of it is added and b appears
// twice. {a} is shorter than the held list, so it too is added, giving {a, b, a}.
INSTANTIATE_TEST_SUITE_P(
    Rules, MergeTest,
    ::testing::Values(
        MergeCase{"ReplaceTakesTheUpdatesValue", replace_held(), TestState{.count = 2},
                  [] { auto s = replace_held(); s.count = 2; return s; }()},
        MergeCase{"AbsentKeysKeepTheirValues", replace_held(), TestState{}, replace_held()},
        MergeCase{"EmptyListReplacesAListOfAReplaceKey", replace_held(),
                  TestState{.tags = std::vector<std::string>{}},
                  [] { auto s = replace_held(); s.tags = std::vector<std::string>{}; return s; }()},
        MergeCase{"ExplicitNullReplacesAValue", replace_held(),
                  TestState{.ticket = std::optional<std::string>()},
                  [] { auto s = replace_held(); s.ticket = std::optional<std::string>(); return s; }()},
        MergeCase{"AppendAddsNewMessagesAfterTheHeldOnes", with_messages({"a", "b", "c"}), with_messages({"d"}),
                  with_messages({"a", "b", "c", "d"})},
        MergeCase{"AppendOfAnEmptyListChangesNothing", with_messages({"a"}), with_messages({}), with_messages({"a"})},
        MergeCase{"AppendToAnAbsentListStartsIt", TestState{}, with_messages({"a"}), with_messages({"a"})},
        MergeCase{"ReturnedWholeListAddsOnlyItsTail", with_messages({"a", "b"}), with_messages({"a", "b", "c"}),
                  with_messages({"a", "b", "c"})},
        MergeCase{"ReturnedUnchangedListAddsNothing", with_messages({"a", "b"}), with_messages({"a", "b"}),
                  with_messages({"a", "b"})},
        MergeCase{"ListNotStartingWithTheHeldOnesIsAddedWhole", with_messages({"a", "b"}), with_messages({"b", "c"}),
                  with_messages({"a", "b", "b", "c"})},
        MergeCase{"ListShorterThanTheHeldOneIsAddedWhole", with_messages({"a", "b"}), with_messages({"a"}),
                  with_messages({"a", "b", "a"})}),
    [](const auto& info) { return info.param.name; });

// Here the update is the very object being changed. Its list equals the held one, so nothing may
// be added, and the other values must survive being read and written in one place.
TEST(StateMerge, MergingAStateIntoItselfChangesNothing) {
  TestState state = with_messages({"a", "b"});
  state.count = 4;
  TestState before = state;
  merge(state, state);
  EXPECT_EQ(state, before);
}

// The two messages have equal text but are separate objects. Compared by value, fresh would look
// like the held list returned unchanged and would be lost; compared by pointer, it is new and is
// appended.
TEST(StateMerge, ElementsComparedByIdentityTellANewEqualMessageFromTheHeldOne) {
  auto held = std::make_shared<const Message>(msg("continue"));
  auto fresh = std::make_shared<const Message>(msg("continue"));
  TestState state{.events = std::vector<std::shared_ptr<const Message>>{held}};
  merge(state, TestState{.events = std::vector<std::shared_ptr<const Message>>{held}});  // whole state returned
  EXPECT_EQ(state.events->size(), 1U);
  merge(state, TestState{.events = std::vector<std::shared_ptr<const Message>>{fresh}});  // a new message
  EXPECT_EQ(*state.events, (std::vector<std::shared_ptr<const Message>>{held, fresh}));
}

// Set in reverse of their declaration, so the result shows that the table decides the order. A
// null ticket, a count of 0 and an empty list are all present.
TEST(StateKeys, PresentKeysInDeclarationOrderWithNullCountingAsPresent) {
  TestState state;
  state.ticket = std::optional<std::string>();
  state.count = 0;
  state.messages.emplace();
  EXPECT_EQ(keys_present(state), (std::vector<std::string>{"messages", "count", "ticket"}));
  EXPECT_TRUE(keys_present(TestState{}).empty());
}

// The call is evaluated at run time here, so the refusal arrives as an exception that can be
// caught.
TEST(StateKeys, AppendOnAKeyThatHoldsNoListIsRefused) {
  try {
    (void)StateSchema<TestState>().key("count", &TestState::count, Merge::Append);
    FAIL() << "expected an error";
  } catch (const core::InvalidValueError& e) {
    EXPECT_STREQ(e.what(), "State key 'count' cannot append: it does not hold a list");
  }
}

// A key with a reducer of its own: the held list (empty when absent) and the
// update's, written out so a test sees what the reducer was handed.
std::vector<std::string> joined_pair(const std::vector<std::string>& held, const std::vector<std::string>& incoming) {
  std::string left;
  for (const auto& text : held) left += text;
  std::string right;
  for (const auto& text : incoming) right += text;
  // Returns one element that shows both sides: nothing held and {a, b} incoming gives "(|ab)".
  return {"(" + left + "|" + right + ")"};
}

struct ReducedState {
  std::optional<std::vector<std::string>> log;
  std::optional<int> count;

  bool operator==(const ReducedState&) const = default;

  // The third argument of state_key is the reducer. count names none, so its value is simply
  // replaced.
  static constexpr auto state_schema() {
    return key_table<ReducedState>(std::make_tuple(state_key<ReducedState>("log", &ReducedState::log, joined_pair),
                                                   state_key<ReducedState>("count", &ReducedState::count)));
  }
};

TEST(StateReducer, MergeHandsTheHeldAndTheIncomingValueToTheKeysReducer) {
  ReducedState state;
  // The reducer runs even for the first value, with an empty list in place of the missing one.
  merge(state, ReducedState{.log = std::vector<std::string>{"a", "b"}});  // absent: an empty held list
  EXPECT_EQ(state.log, (std::vector<std::string>{"(|ab)"}));
  // The first result is now the held side, hence the nested brackets. The reducer's return becomes
  // the new list as it is, so one element remains instead of two.
  merge(state, ReducedState{.log = std::vector<std::string>{"c"}});
  EXPECT_EQ(state.log, (std::vector<std::string>{"((|ab)|c)"}));
  merge(state, ReducedState{.count = 2});  // an update without the key leaves it alone
  EXPECT_EQ(state.log, (std::vector<std::string>{"((|ab)|c)"}));
  EXPECT_EQ(state.count, 2);
}

// Refused while the key is made, so a null function can't wait in the table until a merge calls
// it.
TEST(StateReducer, ANullReducerIsRefused) {
  try {
    (void)state_key<ReducedState>("log", &ReducedState::log, nullptr);
    FAIL() << "expected an error";
  } catch (const core::InvalidValueError& e) {
    EXPECT_STREQ(e.what(), "State key 'log' has a null reducer");
  }
}

// error, tags and events are absent and leave no trace in the text, while the null ticket is
// written as null.
TEST(StateJson, RendersPresentKeysInDeclarationOrder) {
  TestState state = with_messages({"hi"});
  state.count = 3;
  state.ticket = std::optional<std::string>();
  state.task = std::make_shared<const Opaque>(Opaque{1});
  // Without a codec each element becomes "<value>", but the list keeps its length.
  state.opaques = std::vector<Opaque>{{1}, {2}};
  state.errors_by_repo = std::map<std::string, int>{{"api", 2}};
  EXPECT_EQ(to_json(state).dump(),
            R"({"messages":[{"role":"user","text":"hi"}],"count":3,"ticket":null,"task":"<value>",)"
            R"("opaques":["<value>","<value>"],"errors_by_repo":{"api":2}})");
}

TEST(StateJson, NullPointerAndEmptyStateRender) {
  TestState state;
  // The key is present but its pointer is null, so it renders as null and not as the "<value>"
  // used for an object without a codec.
  state.task = std::shared_ptr<const Opaque>();
  EXPECT_EQ(to_json(state).dump(), R"({"task":null})");
  EXPECT_EQ(to_json(TestState{}).dump(), "{}");
}

}  // namespace
}  // namespace rirorer::graph
