#pragma once
// The prompts of the review-comment road: answering the pull request's
// review comments, repairing a replies file that failed validation, and
// aligning the replies with changes a later phase reverted.
//
//   builder                                          template                                   name                                       effort  category
//   -----------------------------------------------  -----------------------------------------  -----------------------------------------  ------  ---------------------
//   build_fix_pr_commands_prompt                     fix_pr_comments_prompt                     FIX_PR_COMMENTS_PROMPT                     medium  PELVERIN_FIX_WORKFLOW
//     (no comments: content "No GitHub comments found to process.", no effort, nothing read)
//   build_fix_pr_comments_validation_errors_prompt   fix_pr_comments_validation_errors_prompt   FIX_PR_COMMENTS_VALIDATION_ERRORS          medium  PELVERIN_FIX_WORKFLOW
//   build_reconcile_pr_replies_against_drift_prompt  reconcile_pr_replies_against_drift_prompt  RECONCILE_PR_REPLIES_AGAINST_DRIFT_PROMPT  medium  PELVERIN_FIX_WORKFLOW
//
// The drift records are those read back for the review-comment phase
// (keys path, applied_in_phase, applied_in_ts, revert_reason; a missing
// key reads as ""), shown as a Markdown table, one row per record in order.
#include <string>
#include <string_view>
#include <vector>

#include "data/prompt.hpp"
#include "support/core/json_fwd.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::prompts {

data::Prompt build_fix_pr_commands_prompt(const state::RirorerContext& rirorer_context,
                                          const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_fix_pr_comments_validation_errors_prompt(
    std::string_view error, const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_reconcile_pr_replies_against_drift_prompt(
    const std::vector<core::Json>& drift_records, const PromptTemplates& templates = PromptTemplates::installed());

}  // namespace rirorer::workflow::prompts
