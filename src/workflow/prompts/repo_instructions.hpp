#pragma once
// The customer's instructions for working in the task's repositories, as
// one Markdown section for the coding agent.
//
//   build_repo_instructions_section(general, by_repo)
//     general not blank   "### General Repository Instructions" + the trimmed text
//     by_repo not empty   "---" after the general part, then per repository in map order
//                         "### <NAME IN UPPER CASE> Repository Specific Instructions" + its
//                         trimmed text (or the no-instructions text), then a note that
//                         repository-specific instructions take precedence
//     neither             the fallback text; never ""
//   get_repo_instructions_from_task(task)
//     the general text as is, then "\n\n### <short name>\n<text>" per repository that
//     has instructions; "" without a task or settings
#include <string>
#include <string_view>

#include "workflow/builder/create_pull_request/repo_dict.hpp"
#include "data/rirorer_task.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::prompts {

inline constexpr std::string_view NO_REPO_INSTRUCTIONS_FALLBACK =
    "No specific repository instructions provided. Follow general best practices for Node.js/JavaScript "
    "development.";

std::string build_repo_instructions_section(std::string_view all_repo_instructions,
                                            const data::RepoDict<std::string>& repo_instructions_by_repo);
std::string build_repo_instructions_from_context(const state::RirorerContext& rirorer_context);
std::string get_repo_instructions_from_task(const data::RirorerTask* rirorer_task);

}  // namespace rirorer::workflow::prompts
