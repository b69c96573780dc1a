// The Markdown sections of a task's context handed to the coding agent.
#include "workflow/prompts/prompt_helpers.hpp"

#include <gtest/gtest.h>

namespace rirorer::workflow::prompts {
namespace {

// Fills just the name and the steps and leaves the other fields at their defaults. The steps stay
// optional so that a case can tell absent steps (nullopt) from an empty string.
data::AffectedTestCase test_case(std::string name, std::optional<std::string> steps) {
  data::AffectedTestCase out;
  out.name = std::move(name);
  out.steps = std::move(steps);
  return out;
}

TEST(TestCaseSection, NumbersCasesInOrderAndFencesTheirSteps) {
  // Two cases share the name "Login" to show that the heading number comes from the position in
  // the list, not from the name. The steps cover four situations: real text, absent, empty and
  // blank.
  const std::vector<data::AffectedTestCase> cases{test_case("Login", "1. open\n2. ```click```"),
                                                  test_case("Login", std::nullopt), test_case("Empty", ""),
                                                  test_case("Blank", "  ")};
  // Absent and empty steps both read "No steps provided", while two spaces count as steps and get
  // a fence. Backticks inside the steps are copied unchanged. A blank line separates the entries,
  // and the last one ends with a single newline.
  EXPECT_EQ(build_test_case_info_section(cases),
            "### Test Case 1: Login\n\n**Test Case Steps:**\n```\n1. open\n2. ```click```\n```\n\n"
            "### Test Case 2: Login\n\n**Test Case Steps:** No steps provided\n\n"
            "### Test Case 3: Empty\n\n**Test Case Steps:** No steps provided\n\n"
            "### Test Case 4: Blank\n\n**Test Case Steps:**\n```\n  \n```\n");
  // An empty list yields a fallback sentence, and the second argument replaces it, even with an
  // empty string.
  EXPECT_EQ(build_test_case_info_section({}), "No specific test cases provided.");
  EXPECT_EQ(build_test_case_info_section({}, ""), "");
  EXPECT_EQ(build_testcase_fix_prompt({}), "");
}

TEST(TicketAndGitSections, WrapTheirValuesOrAreEmpty) {
  data::TicketInput ticket;
  ticket.title = "";
  ticket.description = "";
  // A ticket that is present keeps both labels even when its values are empty. Leaving the ticket
  // out altogether is what makes the section empty.
  EXPECT_EQ(build_jira_ticket_section(ticket), "# Jira Ticket Information\n\nTitle: \nDescription: \n");
  ticket.title = "Crash";
  ticket.description = "On save";
  EXPECT_EQ(build_jira_ticket_section(ticket), "# Jira Ticket Information\n\nTitle: Crash\nDescription: On save\n");
  EXPECT_EQ(build_jira_ticket_section(), "");
  EXPECT_EQ(build_git_analysis_section("abc123 broke it"),
            "# Git Analysis\n\nThe following commit most likely introduced a bug. Please analyze it and suggest a fix "
            "to the code:\n\nabc123 broke it\n");
  // An empty commit text counts the same as none, so the heading never appears without a commit
  // below it.
  EXPECT_EQ(build_git_analysis_section(""), "");
  EXPECT_EQ(build_git_analysis_section(), "");
}

// The caller alerts when the context's iterations exceed five.
struct RetryCase {
  // Becomes the suffix of the generated test name, so it has to be unique and made of characters
  // that GoogleTest accepts there.
  const char* name;
  int iterations;
  // Whether the critical warning is expected after the fixed part of the section.
  bool warned;
};

class CodeChangesSection : public ::testing::TestWithParam<RetryCase> {};

TEST_P(CodeChangesSection, WarnsOnlyFromTheSixthIteration) {
  // The builder receives a plain flag, so the limit is applied here: 5 > 5 is false and gives no
  // warning, 6 > 5 is true and gives one.
  const std::string section = build_code_changes_section("diff --git a/x b/x", GetParam().iterations > 5);
  const std::string head =
      "# Already Implemented Fixes\n\nThis section documents fixes already implemented during the investigation.\n\n"
      "**Diff:**\n```\ndiff --git a/x b/x\n```\n\n**Status:** Implementation failed and tests were not successful.\n\n"
      "**Action Required:** Make sure to review the changes made in the diff above. Continue the investigation from "
      "this point, considering the changes made.\n";
  // Has to be an ASSERT: once the section is known to start with the head, it is at least that
  // long, and substr(head.size()) below cannot throw out_of_range.
  ASSERT_EQ(section.substr(0, head.size()), head);
  if (!GetParam().warned) {
    // Equality with the whole section, not just its start, proves that nothing follows the head
    // when there is no alert.
    EXPECT_EQ(section, head);
    return;
  }
  // The head already ends with a newline, so these three more leave three blank lines before the
  // warning. The test pins only the start and the end of the warning, so its middle can be
  // reworded freely.
  const std::string warning_start = "\n\n\n**CRITICAL WARNING:** Multiple retries";
  EXPECT_EQ(section.substr(head.size(), warning_start.size()), warning_start);
  EXPECT_TRUE(section.ends_with(
      "especially any requirements about searching documentation before modifying certain file types.\n"));
}

INSTANTIATE_TEST_SUITE_P(Iterations, CodeChangesSection,
                         ::testing::Values(RetryCase{"five", 5, false}, RetryCase{"six", 6, true},
                                           RetryCase{"none", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodeChangesSectionEmpty, NeedsADiffWhateverTheAlert) {
  EXPECT_EQ(build_code_changes_section(std::nullopt, true), "");
  EXPECT_EQ(build_code_changes_section("", true), "");
  // A single space is a diff as far as the builder is concerned; only an absent or empty one
  // suppresses the section, and the alert flag cannot bring it back.
  EXPECT_NE(build_code_changes_section(" ", false), "");
}

TEST(IterationSections, QuoteTheRequestVerbatim) {
  // The request is set between bold markers without a check for emptiness, so an empty request
  // leaves four asterisks in a row.
  EXPECT_EQ(build_iteration_instructions(""),
            "### 📝 Direct Request from Customer\n\n****\n\nThis is a direct modification request. Implement exactly "
            "what the customer is asking for while ensuring all tests continue to pass.");
  // The part that does not depend on the request; both expectations below end with it.
  const std::string fixed_tail =
      "## ❌ **CURRENT PROBLEM**\n"
      "**ISSUE:** Despite the above implementations being completed, **TESTS ARE STILL FAILING**.\n\n"
      "**ROOT CAUSE:** There may be:\n- Missing edge case handling in the implementation\n"
      "- Incorrect test expectations vs actual behavior\n- Integration issues between components\n"
      "- Timing or async operation problems\n- Missing validation or error handling\n\n"
      "**SOLUTION NEEDED:** Fix the failing tests without breaking the already working functionality.\n\n---\n";
  EXPECT_EQ(build_implementation_status_section(""),
            "# ✅ **IMPLEMENTATION STATUS - ALREADY COMPLETED**\n\n" + fixed_tail);
  // One space is enough to bring in the direct request block that the empty string leaves out. The
  // two spaces after the label are the label's own and the request itself.
  EXPECT_EQ(build_implementation_status_section(" "),
            "# ✅ **IMPLEMENTATION STATUS - ALREADY COMPLETED**\n\n## 🎯 **DIRECT REQUEST IMPLEMENTED**\n"
            "**USER'S DIRECT REQUEST:**  \n**STATUS:** ✅ **ALREADY IMPLEMENTED** - The direct request has been "
            "addressed in the code.\n\n" +
                fixed_tail);
  // Blank input is dropped here, unlike the single space above, but the text that passes is not
  // trimmed: the spaces around "keep" survive.
  EXPECT_EQ(build_user_additional_context_section(" \n\t"), "");
  EXPECT_EQ(build_user_additional_context_section("  keep  "), "### User Input Additional Context\n  keep  ");
}

}  // namespace
}  // namespace rirorer::workflow::prompts
