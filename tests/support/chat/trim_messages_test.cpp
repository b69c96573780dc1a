// Cutting a conversation to a token budget from its start, the approximate
// token count, and the printed form of values in trace texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/chat/printed_form.hpp"
#include "support/chat/trim_messages.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::chat {
namespace {

using Json = core::Json;

// Each message counts as many tokens as its content has characters.
long content_length(const Message& message) { return static_cast<long>(message.content.size()); }

// The contents are 4, 3, 2 and 1 characters long, so the running totals are 4, 7, 9 and 10. The
// budgets of the trim cases are chosen around these totals; changing a text here shifts them.
const std::vector<Message> kHistory = {system_message("aaaa"), human_message("bbb"), ai_message("cc"),
                                       human_message("d")};

struct TrimCase {
  std::string name;
  long max_tokens;
  // How many messages from the start remain. It must not exceed the size of kHistory, since the
  // test builds an iterator range from it.
  std::size_t kept;
};

void PrintTo(const TrimCase& c, std::ostream* out) { *out << c.name; }

class TrimFirstTest : public ::testing::TestWithParam<TrimCase> {};

// The same budgets give the same leading run whether the counter counts one
// message or the whole list.
TEST_P(TrimFirstTest, KeepsTheLongestLeadingRunWithinTheBudget) {
  const std::vector<Message> expected(kHistory.begin(), kHistory.begin() + static_cast<long>(GetParam().kept));
  EXPECT_EQ(trim_messages_first(kHistory, GetParam().max_tokens, MessageTokenCounter(content_length)), expected);
  // Notes the length of each run handed to the list counter, in call order.
  std::vector<std::size_t> counted_runs;
  const ListTokenCounter whole = [&](const std::vector<Message>& messages) {
    counted_runs.push_back(messages.size());
    long total = 0;
    for (const Message& message : messages) total += content_length(message);
    return total;
  };
  EXPECT_EQ(trim_messages_first(kHistory, GetParam().max_tokens, whole), expected);
  // An ASSERT, because front() on an empty vector is undefined.
  ASSERT_FALSE(counted_runs.empty());
  EXPECT_EQ(counted_runs.front(), kHistory.size()) << "the longest run is counted first";
}

// A total equal to the budget still fits: 9 keeps three messages (4 + 3 + 2). With 6 the second
// message would bring the total to 7, so it is dropped whole rather than cut.
INSTANTIATE_TEST_SUITE_P(
    Budgets, TrimFirstTest,
    ::testing::Values(TrimCase{"below_the_first_message", 3, 0}, TrimCase{"exactly_the_first_message", 4, 1},
                      TrimCase{"inside_the_second_message", 6, 1}, TrimCase{"exactly_three_messages", 9, 3},
                      TrimCase{"the_whole_history", 10, 4}, TrimCase{"more_than_the_whole", 1000, 4}),
    [](const auto& info) { return info.param.name; });

TEST(TrimFirst, AnEmptyHistoryStaysEmptyAndCounterErrorsPass) {
  EXPECT_TRUE(trim_messages_first({}, 10, MessageTokenCounter(content_length)).empty());
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not fit a counter that returns long.
  const MessageTokenCounter failing = [](const Message&) -> long { throw std::runtime_error("no tokenizer"); };
  // The counter's own exception reaches the caller with its type unchanged.
  EXPECT_THROW(trim_messages_first(kHistory, 10, failing), std::runtime_error);
}

struct CountCase {
  std::string name;
  std::vector<Message> messages;
  long tokens;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class ApproximateCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(ApproximateCountTest, AboutFourCharactersPerTokenAndThreePerMessage) {
  EXPECT_EQ(count_tokens_approximately(GetParam().messages), GetParam().tokens);
}

// The expected count is all characters divided by 4, plus 3 per message, rounded up once at the
// end. Two messages of one character give 0.5 + 6 = 6.5, so 7; rounding each message separately
// would give 8. The tool call gives 13 / 4 + 3 = 6.25, so 7. The tool result counts "1234" and
// "read" as 8 characters, giving 2 + 3 = 5; the call id "c1" is not counted, as it would raise the
// result to 6.
INSTANTIATE_TEST_SUITE_P(
    Messages, ApproximateCountTest,
    ::testing::Values(
        CountCase{"no_messages", {}, 0},
        CountCase{"an_empty_message_is_its_framing", {human_message("")}, 3},
        CountCase{"eight_characters", {human_message("12345678")}, 5},
        CountCase{"rounded_up_once_for_the_list", {human_message("1"), human_message("1")}, 7},
        // "ü" is one character of two bytes: 4 characters, one token.
        CountCase{"characters_not_bytes", {human_message("üüüü")}, 4},
        // "read" (4) + {"p":"a"} (9) = 13 characters.
        CountCase{"tool_calls_count_their_name_and_arguments", {ai_message("", {{"c1", "read", Json{{"p", "a"}}}})}, 7},
        CountCase{"tool_results_count_the_tool_name", {tool_message("1234", "c1", "read")}, 5}),
    [](const auto& info) { return info.param.name; });

struct PrintedCase {
  std::string name;
  Json value;
  std::string printed;
};

void PrintTo(const PrintedCase& c, std::ostream* out) { *out << c.name; }

class PrintedFormTest : public ::testing::TestWithParam<PrintedCase> {};

TEST_P(PrintedFormTest, PrintsValuesAsTracesShowThem) { EXPECT_EQ(printed_form(GetParam().value), GetParam().printed); }

// Quoting depends on depth: a text at the top is printed raw, with its real line break, while a
// text inside a list or map gets single quotes and an escaped "\n". An apostrophe inside a map is
// escaped with a backslash. "z" stays before "a", so keys are not sorted.
INSTANTIATE_TEST_SUITE_P(
    Values, PrintedFormTest,
    ::testing::Values(PrintedCase{"text_as_itself", "two\nlines", "two\nlines"},
                      PrintedCase{"empty_list", Json::array(), "[]"},
                      PrintedCase{"texts_in_a_list_quoted", Json{"first", "sec\nond"}, "['first', 'sec\\nond']"},
                      PrintedCase{"map_in_its_order", Json{{"z", 1}, {"a", "it's"}}, "{'z': 1, 'a': 'it\\'s'}"},
                      PrintedCase{"flags_and_null", Json{true, false, nullptr}, "[True, False, None]"},
                      PrintedCase{"nested", Json{{"calls", Json::array({Json{{"id", "c1"}}})}},
                                  "{'calls': [{'id': 'c1'}]}"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::chat
