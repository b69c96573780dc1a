#pragma once
// The prompt that has the coding agent repair its changes after the
// customer's application failed to start, and the prompt that asks it for
// the commit messages of the task's repositories.
//
//   builder                               template                   name                            effort  category
//   ------------------------------------  -------------------------  ------------------------------  ------  ----------------------------
//   build_start_app_fix_prompt            fix_start_app_prompt       START_APP_FIX_PROMPT            high    PELVERIN_FIX_WORKFLOW
//   build_commit_description_info_prompt  commit_description_prompt  COMMIT_DESCRIPTION_INFO_PROMPT  low     PELVERIN_REVIEW_PLAN_CHANGES
//
// The start-up fix names the attempt (retry count + 1), the log folder, the
// files the last change read ("- `<path>`" lines, or "No changed files
// recorded.") and its diff (or "No diff available."). The commit prompt
// carries one "<repo><repo_name>..</repo_name>\n<diff>\n..\n</diff></repo>"
// block per repository (or "No diffs available.") and the user's input
// ("No description provided." when the state has none).
#include <optional>
#include <string>

#include "data/prompt.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"
#include "workflow/state/git_pr_state.hpp"

namespace rirorer::workflow::prompts {

data::Prompt build_start_app_fix_prompt(const state::FixIssueGraphState& state,
                                        const std::optional<std::string>& application_log_path,
                                        const PromptTemplates& templates = PromptTemplates::installed());

data::Prompt build_commit_description_info_prompt(
    const state::GitPRState& state, const customer_project_manager::CustomerProjectsManager& customer_projects_manager,
    const PromptTemplates& templates = PromptTemplates::installed());

}  // namespace rirorer::workflow::prompts
