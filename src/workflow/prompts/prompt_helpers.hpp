#pragma once
// The prompt helpers: pieces of a task's context turned into the Markdown
// sections that the coding agent reads. They read no template and log
// nothing; all but build_image_context (which looks whether files exist) are
// pure functions of their arguments. Defined by family: context_sections.cpp,
// repo_instructions.cpp, commit_descriptions.cpp and image_context.cpp.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/affected_testcase.hpp"
#include "data/user_inputs.hpp"
#include "workflow/builder/create_pull_request/repo_dict.hpp"

namespace rirorer::data {
struct RirorerTask;
}
namespace rirorer::workflow::state {
struct RirorerContext;
}

namespace rirorer::workflow::prompts {

// ---------------------------------------------------------------------------
// Context sections: the test cases to fix, the ticket, the git analysis, the
// changes of earlier attempts, the current direct request, the implementation
// status of a follow-up iteration and the user's additional context. Fixed
// texts around the values, which go in verbatim (no trimming, no Markdown
// escaping). An empty value has no value or length zero; a blank text is
// empty or white space only.
// Defined in context_sections.cpp.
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

inline constexpr std::string_view DEFAULT_TEST_CASES_FALLBACK = "No specific test cases provided.";

std::string build_test_case_info_section(const std::vector<data::AffectedTestCase>& test_cases,
                                         std::string_view fallback_message = DEFAULT_TEST_CASES_FALLBACK);
// One numbered block per test case, from 1.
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

// ---------------------------------------------------------------------------
// Repository instructions: the customer's instructions for working in the
// task's repositories.
// Defined in repo_instructions.cpp.
//
//   build_repo_instructions_section(general, by_repo)
//     general not blank   a general heading + the trimmed text
//     by_repo not empty   "---" after the general part, then per repository in map order
//                         a heading naming it in upper case + its trimmed text (or the
//                         no-instructions text), then a note that repository-specific
//                         instructions take precedence
//     neither             the fallback text; never ""
//   get_repo_instructions_from_task(task)
//     the general text as is, then "\n\n### <short name>\n<text>" per repository that
//     has instructions; "" without a task or settings

inline constexpr std::string_view NO_REPO_INSTRUCTIONS_FALLBACK =
    "No specific repository instructions provided. Follow general best practices for Node.js/JavaScript "
    "development.";

std::string build_repo_instructions_section(std::string_view all_repo_instructions,
                                            const data::RepoDict<std::string>& repo_instructions_by_repo);
std::string build_repo_instructions_from_context(const state::RirorerContext& rirorer_context);
std::string get_repo_instructions_from_task(const data::RirorerTask* rirorer_task);

// ---------------------------------------------------------------------------
// Commits: those an open pull request already holds, listed for the agent,
// and the commit messages the agent writes back.
// Defined in commit_descriptions.cpp.
//
// build_pr_commits_list: a heading and a sentence, then per repository with
// commits (map order) a heading of its name and one line per commit (short
// sha, title, date), newest first (time stamps compared as text; commits
// without one last, in their order). "" when no repository has commits.
//
// parse_commit_description_info reads the answer form
//   <repos>
//     <repo><repo_name>api</repo_name><commit_message>...</commit_message>
//           <description>...</description></repo>
//   </repos>
// (only the first <repos> block; fields trimmed and decoded, a later element
// of the same name wins). It never throws: no value when the answer is empty,
// has no block or names no repository.

std::string build_pr_commits_list(const std::optional<data::RepoDict<data::PullRequestDataPtr>>& pull_request_data_by_repo_name);

std::optional<data::RepoDict<data::CommitDescriptionInfo>> parse_commit_description_info(
    const std::optional<std::string>& ai_response);

// ---------------------------------------------------------------------------
// Image context: the section that points the agent at the screenshots and
// saved page sources of the failing test steps.
// Defined in image_context.cpp.
//
// Per detail, only when its screenshot exists and is named as an image
// (judged by the file name's extension; the file is not read) or its
// page-source folder exists: the screenshot's absolute path, its test case
// and failing step, and the page-source folder with where to start in it.
// Under one heading; no value when no detail gives an entry. Relative paths
// are joined to the current folder, nothing else is normalised.

std::optional<std::string> build_image_context(
    const std::optional<std::vector<data::ScreenshotDetail>>& screenshot_details = std::nullopt);

}  // namespace rirorer::workflow::prompts
