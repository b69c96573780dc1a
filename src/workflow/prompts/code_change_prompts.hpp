#pragma once
// The prompts with which the rirorer graphs have the coding agent change
// code, check that earlier iterations' work is still in place, and review
// its own changes.
//
//   builder                                         template               name                                 effort  category
//   ----------------------------------------------  ---------------------  -----------------------------------  ------  ----------------------------
//   build_rirorer_agent_prompt                      rirorer_agent_prompt   RIRORER_AGENT_PROMPT                 high    PELVERIN_GENERATE_CHANGES
//   build_rirorer_agent_with_direct_request_prompt  direct_request_prompt  RIRORER_AGENT_DIRECT_REQUEST_PROMPT  high    PELVERIN_GENERATE_CHANGES
//     (without a direct request: a warning, then build_rirorer_agent_prompt)
//   build_verify_prior_iteration_work_prompt        none, built here       VERIFY_PRIOR_ITERATION_WORK_PROMPT   high    PELVERIN_REVIEW_PLAN_CHANGES
//   build_self_review_prompt                        self_review_prompt     RIRORER_SELF_REVIEW_PROMPT           medium  PELVERIN_REVIEW_PLAN_CHANGES
//     (its artifacts block inlined from the work directory first)
//
// A missing template or fragment, or a placeholder the builder does not
// fill, fails with the loader's or the filler's error.
#include <string>

#include "data/prompt.hpp"
#include "workflow/prompts/prompts_md/prompt_templates.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::prompts {

data::Prompt build_rirorer_agent_prompt(const state::RirorerContext& rirorer_context,
                                        const PromptTemplates& templates = PromptTemplates::installed());
data::Prompt build_rirorer_agent_with_direct_request_prompt(
    const state::RirorerContext& rirorer_context, const PromptTemplates& templates = PromptTemplates::installed());
// Counts the earlier iterations that asked for something (a non-blank
// direct request or review-comment updates); built for any count.
data::Prompt build_verify_prior_iteration_work_prompt(const state::RirorerContext& rirorer_context);
data::Prompt build_self_review_prompt(const std::string& workdir,
                                      const PromptTemplates& templates = PromptTemplates::installed());

}  // namespace rirorer::workflow::prompts
