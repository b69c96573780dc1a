#pragma once
// The shared pieces of the coding agent's prompts: the fragment texts that
// several templates carry, and the application log folder they name.
//
// Each getter reads its fragments anew on every call (an edited file shows
// at the next prompt) and fails with the loader's error when one is missing
// or empty.
//
//   getter                                 fills placeholder                  text
//   -------------------------------------  ---------------------------------  ----------------------------------
//   get_critical_constraints               critical_constraints               fragment as read
//   get_skills_usage_instructions(skills)  skills_usage_instructions          the skills' texts; without skills
//                                                                             the base fragment with none
//   get_read_context_files_instructions    read_context_files_instructions    "read_context_files" filled with
//                                                                             "context_coding_guidance"
//   get_review_pr_comments_replies         review_pr_comments_replies         fragment as read
//   get_inlined_artifacts_notice           inlined_artifacts_notice           fragment as read
//   get_tool_preference_notice             tool_preference                    fragment as read
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/prompts/prompts_md/prompt_templates.hpp"

namespace rirorer::workflow::prompts {

// Where prompts send the agent for the application's logs when the run
// names no folder.
inline constexpr std::string_view DEFAULT_APPLICATION_LOG_PATH = "application_logs/";

// The path itself when given and not empty (unchanged), else the default.
std::string resolve_application_path_log(const std::optional<std::string>& application_log_path);

std::string get_critical_constraints(const PromptTemplates& templates = PromptTemplates::installed());
std::string get_skills_usage_instructions(const std::optional<std::vector<std::string>>& skills = std::nullopt,
                                          const PromptTemplates& templates = PromptTemplates::installed());
std::string get_read_context_files_instructions(const PromptTemplates& templates = PromptTemplates::installed());
std::string get_review_pr_comments_replies(const PromptTemplates& templates = PromptTemplates::installed());
std::string get_inlined_artifacts_notice(const PromptTemplates& templates = PromptTemplates::installed());
std::string get_tool_preference_notice(const PromptTemplates& templates = PromptTemplates::installed());

}  // namespace rirorer::workflow::prompts
