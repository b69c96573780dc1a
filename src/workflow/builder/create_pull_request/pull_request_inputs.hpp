#pragma once
// What the pull-request steps read from the graph state for a body, once per call.
#include <optional>
#include <string>

#include "workflow/builder/create_pull_request/pr_helper.hpp"
#include "workflow/state/git_pr_state.hpp"

namespace rirorer::workflow::builder::detail {

// The state's task, test error text, user input, test-run address, ticket
// address and execution result; the commit description and work directory
// stay unset.
PrBodyArgs body_args_of(const state::GitPRState& state);

// The task's settings, when the state holds a task that has them.
std::optional<data::Settings> settings_of(const state::GitPRState& state);

}  // namespace rirorer::workflow::builder::detail
