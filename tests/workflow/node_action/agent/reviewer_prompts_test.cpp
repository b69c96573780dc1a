// The reviewer prompts: what each formats into, and how the diff-format text
// joins the three prompts that embed it.
#include "workflow/node_action/agent/reviewer_prompts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/workflow/node_action/agent/create_plan_text.hpp"

namespace rirorer::workflow::node_action {
namespace {

using chat::Message;
using chat::PromptLists;
using chat::PromptValues;
using chat::Role;

// Stands in for the joined preprompt files.
constexpr const char* kFixtureDiffText = "Write a unified diff.\nFILE FORMAT: --- a/path\n+++ b/path\n";

// Built on first use and then shared by the tests that only read it. It is separate from the set
// that load_reviewer_prompts installs, so loading another text does not change it.
const ReviewerPrompts& fixture_prompts() {
  static const ReviewerPrompts prompts = build_reviewer_prompts(kFixtureDiffText);
  return prompts;
}

// Both steps are functions so that a prompt is formatted inside the running test and not while the
// table is being registered. An exception from format is then a failure of that one case.
struct ReviewerFormatCase {
  std::string name;
  std::function<std::vector<Message>()> format;
  std::function<void(const std::vector<Message>&)> check;
};

// Lets a failure name the case, since the two functions in it have no readable printed form.
void PrintTo(const ReviewerFormatCase& c, std::ostream* out) { *out << c.name; }

class ReviewerPromptFormatTest : public ::testing::TestWithParam<ReviewerFormatCase> {};

TEST_P(ReviewerPromptFormatTest, FormatsAsTheNodesExpect) { GetParam().check(GetParam().format()); }

// Mixes human and AI messages so that a prompt that lost the roles or the order of the history
// would fail the comparison. The lambdas read it only when a test runs.
const std::vector<Message> kThreeEarlier = {chat::human_message("one"), chat::ai_message("two"),
                                            chat::human_message("three")};

// Each case formats one prompt and checks the number of messages before it indexes into them. The
// expected texts are written out in full where spacing and line breaks matter, so a change to a
// prompt's wording has to be made here as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewerPromptFormatTest,
    ::testing::Values(
        ReviewerFormatCase{"check_review_is_done_without_messages",
                           [] { return fixture_prompts().check_review_is_done_prompt.format({}); },
                           [](const std::vector<Message>& messages) {
                             // No value is given for "messages", yet formatting succeeds: the
                             // history slot may be left out and then adds nothing, which leaves
                             // the system message and the closing human one.
                             ASSERT_EQ(messages.size(), 2u);
                             EXPECT_EQ(messages[0].role, Role::System);
                             EXPECT_EQ(messages[1], chat::human_message(
                                                        "Reply with |DONE| if you already checked all necessary files"));
                           }},
        ReviewerFormatCase{"review_files_with_three_messages",
                           [] {
                             // Text values go in the first argument and message lists in the
                             // second. The history is therefore inserted as whole messages and not
                             // as text.
                             return fixture_prompts().review_files_prompt.format(
                                 {{"feature_prompt", "Add a cart"},
                                  {"reviewed_files", "[]"},
                                  {"project_tree", "src/app.js"},
                                  {"feedback", ""},
                                  {"imported_files_text", ""}},
                                 {{"messages", kThreeEarlier}});
                           },
                           [](const std::vector<Message>& messages) {
                             // One system message, the three earlier ones and the final request
                             // make 5.
                             ASSERT_EQ(messages.size(), 5u);
                             EXPECT_EQ(messages[0].role, Role::System);
                             // Takes indexes 1 to 3, the end being exclusive, so the history must
                             // sit between the system message and the request, unchanged and in
                             // order.
                             EXPECT_EQ(std::vector<Message>(messages.begin() + 1, messages.begin() + 4), kThreeEarlier);
                             EXPECT_EQ(messages[4].role, Role::Human);
                             // With feedback and imported_files_text both empty, the text ends
                             // right after the project tree with a space and a newline.
                             EXPECT_EQ(messages[4].content,
                                       "Can you provide all the changes to implement feature: \"Add a cart\".Make sure "
                                       "to review all necessary files before make any change.You cannot change a file "
                                       "that you did not review.You already reviewed files: \"[]\".\nAvoid asking for "
                                       "the same file twice, you already have its content.\nHere is the tree of files "
                                       "for the project: src/app.js \n");
                           }},
        ReviewerFormatCase{"create_plan_byte_exact",
                           [] {
                             return fixture_prompts().create_plan_prompt.format({{"project_description", "A shop"},
                                                                                 {"feature_or_fix_prompt", "Add a cart"},
                                                                                 {"project_tree", "src/app.js"}});
                           },
                           [](const std::vector<Message>& messages) {
                             ASSERT_EQ(messages.size(), 1u);
                             // kCreatePlanText already contains the three values passed above, so
                             // changing one of them here means changing that text too.
                             EXPECT_EQ(messages[0], chat::system_message(kCreatePlanText));
                             // Checks the trailing newline and indentation on their own, so that
                             // they cannot be trimmed from the prompt and the shared text together
                             // without a failure.
                             EXPECT_TRUE(messages[0].content.ends_with("\n            "));
                           }},
        ReviewerFormatCase{"grading_with_an_empty_candidate_list",
                           [] {
                             // The candidate list is empty but present, which is enough: it adds
                             // no messages and raises no error. Leaving the key out is an error,
                             // as GradingPromptWithoutCandidateFails shows.
                             return fixture_prompts().changes_generator_with_tree_search_reflection_prompt.format(
                                 {{"input", "Add a cart"}, {"feedback", "applies"}}, {{"candidate", {}}});
                           },
                           [](const std::vector<Message>& messages) {
                             // With no candidate messages, the grading instructions are followed
                             // directly by the request and then the validation feedback.
                             ASSERT_EQ(messages.size(), 3u);
                             EXPECT_EQ(messages[0].content,
                                       "Reflect and grade the assistant response to the user request below.\"\n"
                                       "                    Make sure to decrease grade if:\n"
                                       "                    - The diff code is not applied correctly.\n"
                                       "                    - Diff is changing files that were not reviewed.      "
                                       "         \n"
                                       "                ");
                             EXPECT_EQ(messages[1], chat::human_message("Add a cart"));
                             EXPECT_EQ(messages[2], chat::human_message("Diff code validation: applies"));
                           }},
        ReviewerFormatCase{"gpt_01_second_user_text_ends_in_the_diff_text",
                           [] { return fixture_prompts().changes_generator_prompt_with_gpt_01.format({{"input", "x"}}); },
                           [](const std::vector<Message>& messages) {
                             ASSERT_EQ(messages.size(), 2u);
                             // Compares the whole message, so nothing may follow the diff text,
                             // not even a line break.
                             EXPECT_EQ(messages[1], chat::human_message(
                                                        std::string("Provide answer to implement feature using unidiff "
                                                                    "format. \n ") +
                                                        kFixtureDiffText));
                           }},
        ReviewerFormatCase{"value_with_braces_inserted_literally",
                           [] {
                             // Values full of braces must go in as they are. If inserted text were
                             // scanned again, "{b}" would be taken for a variable with no value,
                             // and "{{x}}" would shrink to "{x}".
                             return fixture_prompts().changes_reviewer_prompt.format(
                                 {{"format_instructions", "{\"a\": {b}}"},
                                  {"project_description", "p"},
                                  {"feature_or_fix_prompt", "f"},
                                  {"files_with_content", "{{x}}"},
                                  {"diff_content", "d"}});
                           },
                           [](const std::vector<Message>& messages) {
                             ASSERT_EQ(messages.size(), 2u);
                             EXPECT_TRUE(messages[0].content.ends_with("before apply changes.{\"a\": {b}}"));
                             EXPECT_EQ(messages[1].content,
                                       "Project description: \"p\" \nFeature: \"f\" \nReviewed files: \"{{x}}\" \n"
                                       "Code changes suggested: \"d\" \n");
                           }}),
    [](const auto& info) { return info.param.name; });

TEST(ReviewerPromptsTest, GradingPromptWithoutCandidateFails) {
  // Unlike "messages" in the other prompts, the candidate slot is required, so a caller that
  // forgets it gets a KeyError instead of a grading request with nothing to grade.
  EXPECT_THROW(fixture_prompts().changes_generator_with_tree_search_reflection_prompt.format(
                   {{"input", "i"}, {"feedback", "f"}}),
               core::KeyError);
}

TEST(ReviewerPromptsTest, DiffTextJoinsTheThreePromptsUnescaped) {
  // A diff text with a placeholder in it shows how the text is joined: it becomes part of the
  // template, so "{name}" turns into a variable of every prompt that embeds it. Literal braces in
  // a diff text would have to be doubled.
  const ReviewerPrompts prompts = build_reviewer_prompts("Use {name} as the format.");
  // The stored copy stays raw, with the placeholder unfilled.
  EXPECT_EQ(prompts.get_diff_prompt_str, "Use {name} as the format.");
  // Holds pointers into prompts, which therefore has to outlive this list. The names only label
  // failures.
  const std::vector<std::pair<std::string, const chat::ChatPromptTemplate*>> embedding = {
      {"apply_changes_prompt", &prompts.apply_changes_prompt},
      {"changes_generator_with_tree_search_prompt", &prompts.changes_generator_with_tree_search_prompt},
      {"changes_generator_prompt_with_gpt_01", &prompts.changes_generator_prompt_with_gpt_01}};
  // One set of values serves all three prompts, since a prompt ignores values it has no variable
  // for. With everything else supplied, the missing "name" is the only reason left for the
  // KeyError below.
  const PromptValues all_but_name = {{"project_description", "p"}, {"files_with_content", "f"},
                                     {"feature_or_fix_prompt", "x"}, {"errors", ""}, {"input", "i"}};
  for (const auto& [name, prompt] : embedding) {
    const auto variables = prompt->variables();
    EXPECT_NE(std::find(variables.begin(), variables.end(), "name"), variables.end()) << name;
    EXPECT_THROW(prompt->format(all_but_name), core::KeyError) << name;
    // Copied for each prompt so that all_but_name stays without "name" for the next round.
    PromptValues with_name = all_but_name;
    with_name["name"] = "unified diff";
    EXPECT_NO_THROW(prompt->format(with_name)) << name;
  }
  // Here the diff text sits in the middle of the system message, between the task and the advice
  // on function calls, and "{name}" is replaced by "N".
  const auto tree_search = prompts.changes_generator_with_tree_search_prompt.format({{"input", "i"}, {"name", "N"}});
  EXPECT_EQ(tree_search[0].content,
            "You are a Principal-level Software Engineer Specialist in NodeJs and Javascript. You main goal is to "
            "implement a given feature.\nUse N as the format.\nIf you are calling functions, make sure the shape of "
            "arguments is correct.");
}

TEST(ReviewerPromptsTest, VariablesOfEachPrompt) {
  using Names = std::vector<std::string>;
  // The lists are compared in order as well as by content. "messages" counts as a variable even
  // though formatting works without it.
  const ReviewerPrompts& p = fixture_prompts();
  EXPECT_EQ(p.review_files_prompt.variables(),
            (Names{"messages", "feature_prompt", "reviewed_files", "project_tree", "feedback", "imported_files_text"}));
  EXPECT_EQ(p.check_review_is_done_prompt.variables(), Names{"messages"});
  EXPECT_EQ(p.create_plan_prompt.variables(), (Names{"project_description", "feature_or_fix_prompt", "project_tree"}));
  // The fixture's diff text has no braces, so the prompts that embed it list only their own
  // variables. With a text like the one in the test above, "name" would be listed too.
  EXPECT_EQ(p.apply_changes_prompt.variables(),
            (Names{"project_description", "files_with_content", "feature_or_fix_prompt", "errors"}));
  EXPECT_EQ(p.changes_generator_with_tree_search_prompt.variables(), (Names{"input", "messages"}));
  EXPECT_EQ(p.changes_generator_with_tree_search_reflection_prompt.variables(),
            (Names{"input", "candidate", "feedback"}));
  EXPECT_EQ(p.changes_generator_prompt_with_gpt_01.variables(), (Names{"input", "messages"}));
  EXPECT_EQ(p.changes_reviewer_prompt.variables(), (Names{"format_instructions", "project_description",
                                                          "feature_or_fix_prompt", "files_with_content",
                                                          "diff_content"}));
}

TEST(ReviewerPromptsTest, LoadedSetIsHandedOutAndKeptByItsHolders) {
  // Replaces the set that reviewer_prompts() hands out, which is shared state that outlasts this
  // test.
  load_reviewer_prompts("first {a}");
  // Holds on to the first set across the second load, as a node still working with its prompts
  // would.
  const auto first = reviewer_prompts();
  EXPECT_EQ(first->get_diff_prompt_str, "first {a}");
  // A later load must reach new callers without changing the set that first still holds. It also
  // leaves the fixture text as the loaded set when the test ends.
  load_reviewer_prompts(kFixtureDiffText);
  EXPECT_EQ(reviewer_prompts()->get_diff_prompt_str, kFixtureDiffText);
  EXPECT_EQ(first->get_diff_prompt_str, "first {a}");
}

}  // namespace
}  // namespace rirorer::workflow::node_action
