#pragma once
// The self-hosted command's start-up warnings beyond the checkouts': what
// would pass the start in silence and then cost tasks. One line each, with
// its fix; nothing is refused, and each program is looked for as a task
// would start it.
//
//   pull_request_warning      no checkouts, host mode, no git token and no
//                             usable `gh` (missing, or not logged in): GitHub
//                             tasks would push and open no pull request
//   missing_program_warnings  one line per program a task runs that cannot
//                             be started, in this order:
//     git            PATH
//     claude         the agent's own PATH (agent_search_path); only when the
//                    real agent runs (no --mock-agent, or a --real-prompt)
//     quorvelta      PATH
//     docker compose `docker compose version` answering with status 0
//     devcontainer   PATH, else `npx --no <the pinned package> --version`
//     ast-grep       resolve_ast_grep_bin
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/git_remote_strategy.hpp"

namespace rirorer::cli {

// Absent when there are checkouts (their own check stops the start), a
// token, another mode, or `gh_is_available` answers true; it is asked only
// when nothing else decides.
std::optional<std::string> pull_request_warning(const std::vector<std::string>& project_paths,
                                                data::GitRemoteStrategy git_remote,
                                                const std::optional<std::string>& git_token,
                                                const std::function<bool()>& gh_is_available);

std::vector<std::string> missing_program_warnings(bool runs_real_agent);

}  // namespace rirorer::cli
