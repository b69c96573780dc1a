#pragma once
// The structural search of one source tree with the outside program
// ast-grep, which plan lint uses to prove that a repository the coding agent
// left out of a change holds none of the change's identifiers.
//
// One run per non-empty pattern and per language of DEFAULT_AST_GREP_LANGS,
// one after another, each as
//   <ast-grep> run --pattern <pattern> --lang <lang> --json <root>
// (argv, no shell; the pattern is one argument, unchanged). What comes back:
//
//   program not found                  LintEnvironmentError, before any run
//   a run that cannot start / exceeds  one warn_ui line naming the language,
//   its time-out (then it is killed)   the root and why; no matches from it
//   blank output, not JSON, not an     no matches from it, silently
//   array
//   an array                           one record per object in it, in order
//   any exit status                    ignored: the output counts all the same
//
// Records come grouped by pattern, then by language, then in the program's
// order; nothing is removed or capped. Each record is a JSON object
// {"lang", "pattern", "file", "range"}: "file" and "range" are the values the
// program gave (null when it gave none).
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::utils {

// The environment lacks the ast-grep program.
class LintEnvironmentError : public core::RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  const char* kind() const noexcept override { return "LintEnvironmentError"; }
};

inline constexpr std::array<std::string_view, 6> DEFAULT_AST_GREP_LANGS = {"typescript", "tsx",  "javascript",
                                                                           "python",     "java", "go"};
// The agent's ast-grep skill, relative to the root of the worker's sources;
// only quoted when the program is missing.
inline constexpr std::string_view AST_GREP_SKILL_PATH =
    "quorvelta_rirorer_cli/services/claudecode/plugins/quorvelta-skills/skills/ast-grep/SKILL.md";
inline constexpr std::chrono::seconds AST_GREP_RUN_TIMEOUT{60};

struct AstGrepSearch {
  // Where the program is, asked once per search; nothing (or "") when it is
  // not installed.
  std::function<std::optional<std::string>()> locate_program;
  std::chrono::nanoseconds run_timeout = AST_GREP_RUN_TIMEOUT;
};

// The match records of every pattern in every language below `root`.
std::vector<core::Json> grep_verify_excluded(const std::filesystem::path& root, const std::vector<std::string>& patterns,
                                             const AstGrepSearch& search);

}  // namespace rirorer::utils
