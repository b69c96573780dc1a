#pragma once
// The pull-request graph's repair of a refused commit: the coding agent runs
// COMMIT_FIX_PROMPT on the local git changes only; the update holds its
// ai_result_changes. It commits nothing.
#include "data/prompt.hpp"
#include "workflow/builder/create_pull_request/pull_request_node_factory.hpp"
#include "workflow/rirorer_agent.hpp"
#include "workflow/state/git_pr_state.hpp"

namespace rirorer::workflow::builder {

GitPRNodeFn commit_fix_step(RirorerAgentPtr rirorer_agent);

// COMMIT_FIX_PROMPT (PELVERIN_FIX_WORKFLOW): asks the agent to fix what
// keeps the commit from going through (validation, pre-commit hooks) and not
// to commit, naming the errors as {'repo': 'text', ...}, None when null and
// an unknown error when absent.
data::Prompt build_commit_fix_prompt(const state::GitPRState& state);

}  // namespace rirorer::workflow::builder
