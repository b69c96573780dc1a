#pragma once
// Private to the toolchain resolver (tests may include it).
#include <string>

#include "support/core/json_fwd.hpp"
#include "workflow/node_action/devcontainer/toolchain_parser.hpp"

namespace rirorer::workflow::node_action::detail {

// The record the discovery object gives `repo_name`: its "build", "lint",
// "test", "ci_test" and "deps_check" texts as commands, no source texts;
// core::TypeError when the discovery is no object or a command is neither
// text nor null.
RepoToolchain _toolchain_from_progress_discovery(const std::string& repo_name, const core::Json& discovery);

}  // namespace rirorer::workflow::node_action::detail
