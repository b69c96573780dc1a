#pragma once
// The prompt with which the coding agent searches the repositories' history
// for commits related to the failure, and the one with which it compares
// the task's context files for contradictions.
//
//   builder                                  template                           name                               effort  category
//   ---------------------------------------  ---------------------------------  ---------------------------------  ------  ----------------------------
//   build_search_commits_prompt              search_commits_prompt              SEARCH_COMMITS_PROMPT              medium  PELVERIN_REVIEW_PLAN_CHANGES
//   build_context_conflict_detection_prompt  context_conflict_detection_prompt  CONTEXT_CONFLICT_DETECTION_PROMPT  medium  PELVERIN_REVIEW_PLAN_CHANGES
//
// The search names each repository as
//   - **<name>**: `<local dir>` (base branch: `origin/<branch, or master without one>`)
// ("No repositories specified" without any); its template's artifacts block
// is inlined from the work directory. The conflict prompt carries the
// conflict rules as a Markdown table.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "data/prompt.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"

namespace rirorer::workflow::prompts {

data::Prompt build_search_commits_prompt(const std::map<std::string, std::string>& local_dirs,
                                         const std::filesystem::path& workdir,
                                         const std::optional<std::map<std::string, std::string>>& main_branches,
                                         const PromptTemplates& templates = PromptTemplates::installed());

data::Prompt build_context_conflict_detection_prompt(const PromptTemplates& templates = PromptTemplates::installed());

}  // namespace rirorer::workflow::prompts
