// Chat prompt templates: roles, placeholders, the variables of a template
// and what formatting gives or refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/chat/prompt_template.hpp"
#include "support/core/errors.hpp"

namespace rirorer::chat {
namespace {

// Shared by the tests below: "topic" occurs in two entries, and the second argument of
// messages_placeholder decides whether its list may be left out, so "history" is optional and
// "candidate" is required.
ChatPromptTemplate conversation_prompt() {
  return ChatPromptTemplate({message_template("system", "You review {topic}."),
                             messages_placeholder("history", true),
                             message_template("user", "{question} about {topic}"),
                             messages_placeholder("candidate", false)});
}

// "human" and "user" both give Role::Human, while "ai" is refused as a template role; the ai
// messages in these tests come in through the placeholder lists.
TEST(ChatPromptTemplateTest, RolesByTextHumanAndUserAreOne) {
  EXPECT_EQ(message_template("system", "s").role, Role::System);
  EXPECT_EQ(message_template("human", "h").role, Role::Human);
  EXPECT_EQ(message_template("user", "u").role, Role::Human);
  EXPECT_THROW(message_template("ai", "a"), core::InvalidValueError);
}

// "topic" is used by the first and third entries but is listed once, at its first place.
// Placeholder names count as variables too, optional or not.
TEST(ChatPromptTemplateTest, VariablesAreTheUnionInFirstSeenOrder) {
  EXPECT_EQ(conversation_prompt().variables(),
            (std::vector<std::string>{"topic", "history", "question", "candidate"}));
  // Doubled braces are literal text, so "not" is no variable here.
  EXPECT_EQ(ChatPromptTemplate({message_template("human", "{{not}} a {field}")}).variables(),
            std::vector<std::string>{"field"});
}

struct PromptFormatCase {
  std::string name;
  PromptLists lists;
  std::vector<Message> expected;
};

void PrintTo(const PromptFormatCase& c, std::ostream* out) { *out << c.name; }

class ChatPromptFormatTest : public ::testing::TestWithParam<PromptFormatCase> {};

TEST_P(ChatPromptFormatTest, GivesTheMessagesInEntryOrder) {
  // The value of "topic" holds braces itself. The expected texts keep "{x}" as it is, so inserted
  // values are not expanded a second time. "unused" matches no variable and raises no error.
  const PromptValues values = {{"topic", "diffs {x}"}, {"question", "Why?"}, {"unused", "ignored"}};
  EXPECT_EQ(conversation_prompt().format(values, GetParam().lists), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatPromptFormatTest,
    ::testing::Values(
        PromptFormatCase{"optional_list_left_out_required_list_empty",
                         {{"candidate", {}}},
                         {system_message("You review diffs {x}."), human_message("Why? about diffs {x}")}},
        PromptFormatCase{"both_lists_in_their_places",
                         {{"history", {human_message("a"), ai_message("b")}}, {"candidate", {ai_message("c")}}},
                         {system_message("You review diffs {x}."), human_message("a"), ai_message("b"),
                          human_message("Why? about diffs {x}"), ai_message("c")}}),
    [](const auto& info) { return info.param.name; });

TEST(ChatPromptTemplateTest, MissingVariableOrRequiredListIsAKeyErrorNamingIt) {
  // Turns the outcome into text, so that a call that throws nothing shows up as a readable
  // mismatch.
  const auto key_error = [](const PromptValues& values, const PromptLists& lists) {
    try {
      conversation_prompt().format(values, lists);
    } catch (const core::KeyError& e) {
      return std::string(e.what());
    }
    return std::string("no KeyError");
  };
  EXPECT_EQ(key_error({{"topic", "t"}}, {{"candidate", {}}}), "'question'");
  // Both text variables are given and "history" is present, though empty, which leaves the
  // required list as the only thing missing.
  EXPECT_EQ(key_error({{"topic", "t"}, {"question", "q"}}, {{"history", {}}}), "'candidate'");
}

}  // namespace
}  // namespace rirorer::chat
