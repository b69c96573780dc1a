#pragma once
// What the coding agent may not do to the git state of the repositories it
// works in: branches, commits, pushes, stashes and tags belong to the
// workflow's own steps. Three layers share one vocabulary:
//
//   merge_git_disallowed_tools(list)    the 46 "Bash(git ...:*)" deny rules,
//                                       then the caller's rules not yet in
//   get_git_command_denial_reason(cmd)  the denial text for the first
//                                       state-changing git command in a shell
//                                       command line; nothing when allowed
//   deny_mutating_git_bash_hook(...)    the pre-tool-use hook for Bash: {} or
//                                       the deny record with that text
//
// A second test, for a shell that runs on this machine as the worker's own
// user (not in a container, where --global names the container's file):
//
//   get_operator_git_config_denial_reason(cmd, files)
//     a `git config` that writes the operator's         the denial text
//       configuration: --global or --system, or
//       --file / -f naming one of `files` ("~/" and
//       "$HOME/" expanded)
//     the same with a reading option (--get, --get-all,  nothing
//       --get-regexp, --get-urlmatch, --list / -l)
//     any other command                                  nothing
//
// The operator's configuration steers the worker's own git; the agent's
// shell can write the files anyway, so this guards against a mistake, not
// against a will.
//
// All tables are built once; the functions are pure and thread-safe.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/agent_sdk/options.hpp"

namespace rirorer::services::claudecode {

const std::vector<std::string>& mutating_git_subcommands();   // the 20, sorted
const std::vector<std::string>& disallowed_bash_git_patterns();  // the 46, in order

std::vector<std::string> merge_git_disallowed_tools(const std::vector<std::string>& disallowed_tools);

std::optional<std::string> get_git_command_denial_reason(std::string_view command);

std::optional<std::string> get_operator_git_config_denial_reason(std::string_view command,
                                                                 const std::vector<std::string>& operator_files);

core::Json deny_mutating_git_bash_hook(const core::Json& input_data, const std::optional<std::string>& tool_use_id,
                                       const agent_sdk::HookContext& context);

}  // namespace rirorer::services::claudecode
