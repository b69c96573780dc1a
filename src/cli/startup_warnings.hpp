#pragma once
// The self-hosted command's start-up warnings beyond the checkouts': what
// would pass the start in silence and then cost tasks. One line each, with
// its fix; nothing is refused, and each program is looked for as a task
// would start it.
//
//   work_folder_warning       the work folder open to its group or others
//                             (any bit of 0077): every clone inside is 777
//   pull_request_warnings     no usable `gh` (missing, or not logged in): a
//                             task whose own repository asks for host mode
//                             without an access token opens no pull request
//                             (GitHub) or is refused (Bitbucket), whatever
//                             the worker's settings; and, where a task that
//                             names no repositories works in the operator's
//                             clones with the worker's settings, those
//                             settings in host mode without a git token
//   address_rewrite_warnings  the operator's git configuration rewriting an
//                             address of github.com or bitbucket.org to one
//                             that is not HTTP(S): the token road, which a
//                             task takes unless its repository asks for host
//                             mode, refuses every fetch after the clone there
//   missing_program_checks    one check per program a task runs, each
//                             giving its line when the program cannot be
//                             started, in this order:
//     git            PATH
//     claude         the agent's own PATH (agent_search_path); only when the
//                    real agent runs (no --mock-agent, or a --real-prompt)
//     quorvelta      PATH
//     docker compose `docker compose version` answering with status 0
//     devcontainer   PATH, else `npx --no --offline -- <the pinned package>
//                    --version` run in `workdir`, the folder a task's
//                    dev-container commands run in
//     ast-grep       resolve_ast_grep_bin
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/git_remote_strategy.hpp"

namespace rirorer::cli {

// Absent when the folder has no group or other permission bit, or cannot
// be looked at (the start has just made and locked it).
std::optional<std::string> work_folder_warning(const std::string& workdir);

// `operator_clones`: where a task that names no repositories works (the
// checkouts, else the work folder when it is a clone; operator_clone_paths).
// `gh_is_available` is asked once.
//
//   gh usable                                          nothing
//   gh unusable                                        the tasks' own repositories' line
//   gh unusable, clones, host mode, no git token       that line, then the clones' line
std::vector<std::string> pull_request_warnings(const std::vector<std::string>& operator_clones,
                                               data::GitRemoteStrategy git_remote,
                                               const std::optional<std::string>& git_token,
                                               const std::function<bool()>& gh_is_available);

// Read outside every repository, as a clone's conditions cannot be known at
// start-up; nothing when git cannot be run (its own line says so).
std::vector<std::string> address_rewrite_warnings();

// A check runs when it is called, so that a caller may look at a stop
// before each and drop the answer of one that the stop ended.
using ProgramCheck = std::function<std::optional<std::string>()>;
std::vector<ProgramCheck> missing_program_checks(bool runs_real_agent, const std::string& workdir);

}  // namespace rirorer::cli
