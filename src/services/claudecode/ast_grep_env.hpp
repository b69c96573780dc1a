#pragma once
// Where the structural-search program ast-grep is, for the agent's
// environment (AST_GREP_BIN) and for plan lint's structural search.
//
//   "ast-grep" found on PATH                 that path, as the lookup gives it
//   else <program prefix>/bin/ast-grep       when it is an executable regular
//                                            file
//   else                                     nothing (the callers decide)
//
// Looks again on every call; logs nothing. scripts/install-deps.sh installs
// "@ast-grep/cli@0.51.3" (this line is its one pin) beside the agent's
// program, in the folder the operator appends to PATH.
#include <filesystem>
#include <optional>
#include <string>

#include "utils/program_location.hpp"

namespace rirorer::services::claudecode {

std::optional<std::string> resolve_ast_grep_bin(const std::filesystem::path& prefix = utils::program_prefix());

// The PATH the coding agent's program is started with, and so looked up on:
// the folder of `ast_grep_bin` in front of `path` (even when `path` holds it
// already), so that the agent's shell finds ast-grep by name; `path` alone
// without one.
std::string agent_search_path(const std::optional<std::string>& ast_grep_bin, const std::string& path);

}  // namespace rirorer::services::claudecode
