#pragma once
// Private to the execution context (tests may include it): the repository
// section of a task that leaves some repositories read-only. It names every
// repository, the ones that may change and the read-only ones (each marked
// so), and has the agent write the violation file when a fix needs a
// read-only repository.
#include <string>
#include <vector>

#include "workflow/node_action/agent/changes_generator/execution_context.hpp"

namespace rirorer::workflow::node_action::detail {

std::string _build_selected_repo_instructions(const RepoTexts& all_local_dirs,
                                              const std::vector<std::string>& selected_repo_names);

}  // namespace rirorer::workflow::node_action::detail
