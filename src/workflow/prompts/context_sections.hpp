#pragma once
// Markdown sections of a task's context that the coding agent reads: the
// test cases to fix, the ticket, the git analysis, the changes of earlier
// attempts, the current direct request, the implementation status of a
// follow-up iteration and the user's additional context.
//
// Pure functions of their arguments: fixed texts around the values, which
// go in verbatim (no trimming, no Markdown escaping). An empty value has no
// value or length zero; a blank text is empty or white space only.
//
//   section                         empty input gives
//   ------------------------------  -----------------------------------------
//   build_test_case_info_section    fallback_message
//   build_testcase_fix_prompt       ""
//   build_jira_ticket_section       "" (no ticket)
//   build_git_analysis_section      "" (empty commit report)
//   build_code_changes_section      "" (empty diff, whatever the alert flag)
//   build_user_additional_context   "" (blank text)
//   build_iteration_instructions,   always their full text
//   build_implementation_status_section
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/affected_testcase.hpp"
#include "data/user_inputs.hpp"

namespace rirorer::workflow::prompts {

inline constexpr std::string_view DEFAULT_TEST_CASES_FALLBACK = "No specific test cases provided.";

std::string build_test_case_info_section(const std::vector<data::AffectedTestCase>& test_cases,
                                         std::string_view fallback_message = DEFAULT_TEST_CASES_FALLBACK);
// One "### Test Case <n>: <name>" block per test case, numbered from 1.
std::string build_testcase_fix_prompt(const std::vector<data::AffectedTestCase>& main_test_cases_to_be_fixed);
std::string build_jira_ticket_section(const std::optional<data::TicketInput>& jira_ticket = std::nullopt);
std::string build_git_analysis_section(const std::optional<std::string>& first_bad_commit = std::nullopt);
// With `alert_many_retries` (more than five iterations so far) a warning to
// change approach follows the diff.
std::string build_code_changes_section(const std::optional<std::string>& diff = std::nullopt,
                                       bool alert_many_retries = false);
std::string build_iteration_instructions(std::string_view direct_request);
std::string build_implementation_status_section(std::string_view user_input_direct_request);
std::string build_user_additional_context_section(std::string_view user_input_additional_context);

}  // namespace rirorer::workflow::prompts
