#include "workflow/prompts/prompt_helpers.hpp"

#include "support/core/pytext.hpp"

namespace rirorer::workflow::prompts {
namespace {

std::string join_lines(const std::vector<std::string>& elements) {
  std::string out;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += '\n';
    out += elements[i];
  }
  return out;
}

bool is_blank(std::string_view text) { return core::py_strip(text).empty(); }

constexpr std::string_view CHANGES_HEAD =
    "# Already Implemented Fixes\n\nThis section documents fixes already implemented during the investigation.\n\n"
    "**Diff:**\n```\n";
constexpr std::string_view CHANGES_TAIL =
    "\n```\n\n**Status:** Implementation failed and tests were not successful.\n\n**Action Required:** Make sure to "
    "review the changes made in the diff above. Continue the investigation from this point, considering the changes "
    "made.\n";
constexpr std::string_view MANY_RETRIES_WARNING =
    "\n**CRITICAL WARNING:** Multiple retries have been attempted with different approaches, but the issue remains "
    "unresolved.\n\n**This means:**\n- Previous implementations were incorrect\n- You need to try a COMPLETELY "
    "DIFFERENT approach\n- Review the repository instructions AGAIN carefully\n- The issue may be related to not "
    "following repository-specific rules (like documentation search requirements)\n- Consider that the problem might "
    "be with template syntax, framework-specific patterns, or visibility/styling issues\n\n**Before proceeding:** "
    "Re-verify that you've followed ALL repository instructions, especially any requirements about searching "
    "documentation before modifying certain file types.\n";

// What follows the title (and the direct-request block) of the status section.
constexpr std::string_view STATUS_PROBLEM_LINES[] = {
    "## ❌ **CURRENT PROBLEM**",
    "**ISSUE:** Despite the above implementations being completed, **TESTS ARE STILL FAILING**.",
    "",
    "**ROOT CAUSE:** There may be:",
    "- Missing edge case handling in the implementation",
    "- Incorrect test expectations vs actual behavior",
    "- Integration issues between components",
    "- Timing or async operation problems",
    "- Missing validation or error handling",
    "",
    "**SOLUTION NEEDED:** Fix the failing tests without breaking the already working functionality.",
    "",
    "---",
    "",
};

}  // namespace

std::string build_test_case_info_section(const std::vector<data::AffectedTestCase>& test_cases,
                                         std::string_view fallback_message) {
  if (test_cases.empty()) return std::string(fallback_message);
  return build_testcase_fix_prompt(test_cases);
}

std::string build_testcase_fix_prompt(const std::vector<data::AffectedTestCase>& main_test_cases_to_be_fixed) {
  std::vector<std::string> elements;
  int position = 0;
  for (const data::AffectedTestCase& test_case : main_test_cases_to_be_fixed) {
    elements.push_back("### Test Case " + std::to_string(++position) + ": " + test_case.name.value_or(""));
    if (core::has_text(test_case.steps)) {
      elements.emplace_back("\n**Test Case Steps:**");
      elements.push_back("```\n" + *test_case.steps + "\n```");
    } else {
      elements.emplace_back("\n**Test Case Steps:** No steps provided");
    }
    elements.emplace_back();
  }
  return join_lines(elements);
}

std::string build_jira_ticket_section(const std::optional<data::TicketInput>& jira_ticket) {
  if (!jira_ticket) return "";
  return "# Jira Ticket Information\n\nTitle: " + jira_ticket->title.value_or("") +
         "\nDescription: " + jira_ticket->description.value_or("") + "\n";
}

std::string build_git_analysis_section(const std::optional<std::string>& first_bad_commit) {
  if (!core::has_text(first_bad_commit)) return "";
  return "# Git Analysis\n\nThe following commit most likely introduced a bug. Please analyze it and suggest a fix to "
         "the code:\n\n" +
         *first_bad_commit + "\n";
}

std::string build_code_changes_section(const std::optional<std::string>& diff, bool alert_many_retries) {
  if (!core::has_text(diff)) return "";
  std::string out = std::string(CHANGES_HEAD) + *diff + std::string(CHANGES_TAIL);
  if (alert_many_retries) out += "\n\n" + std::string(MANY_RETRIES_WARNING);
  return out;
}

std::string build_iteration_instructions(std::string_view direct_request) {
  return "### 📝 Direct Request from Customer\n\n**" + std::string(direct_request) +
         "**\n\nThis is a direct modification request. Implement exactly what the customer is asking for while "
         "ensuring all tests continue to pass.";
}

std::string build_implementation_status_section(std::string_view user_input_direct_request) {
  std::vector<std::string> elements{"# ✅ **IMPLEMENTATION STATUS - ALREADY COMPLETED**\n"};
  if (!user_input_direct_request.empty()) {
    elements.push_back("## 🎯 **DIRECT REQUEST IMPLEMENTED**\n**USER'S DIRECT REQUEST:** " +
                       std::string(user_input_direct_request) +
                       "\n**STATUS:** ✅ **ALREADY IMPLEMENTED** - The direct request has been addressed in the code.\n");
  }
  for (std::string_view line : STATUS_PROBLEM_LINES) elements.emplace_back(line);
  return join_lines(elements);
}

std::string build_user_additional_context_section(std::string_view user_input_additional_context) {
  if (is_blank(user_input_additional_context)) return "";
  return "### User Input Additional Context\n" + std::string(user_input_additional_context);
}

}  // namespace rirorer::workflow::prompts
