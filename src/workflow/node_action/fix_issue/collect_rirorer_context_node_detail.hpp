#pragma once
// Steps of the context-collection node that its tests reach directly: the
// context files, the fingerprint of the conflict inputs and the seeding of
// the agent's memory file.
//
// ---- context files (in the order written) ----
//   file                            blank (so removed) when
//   user_context.md                 additional context blank
//   jira_ticket.md                  no ticket
//   repo_instructions.md            never
//   test_cases.md                   no test cases
//   errors.md                       errors, none with a test case
//   evidence/screenshots.md         no detail gives an entry
//   git_analysis.md                 no first bad commit
//   evidence/code_changes.md        no current diff
//   iteration_context.md            no iteration section applies
//   github_comments.md              no comments
//   context_conflict_inputs.sha256  never (the fingerprint)
// Each context file opens with a heading naming what it holds. Every text
// and the fingerprint are computed before the first file is touched; the
// fingerprint file is written last.
//
// ---- the fingerprint ----
// SHA-256 (lower-case hex) of the conflict inputs {"github_comments",
// "iteration_context", "jira_ticket", "test_cases", "user_context"} (each the
// text of its file, "" when blank) written as one progress-log line: keys
// sorted, ", " and ": ", only quotes, backslashes and control characters
// escaped. The stored file is read stripped; blank counts as no fingerprint.
//   snapshot      a debug_ui line saying whether an earlier fingerprint was found
//   comparison    none earlier: true, with a debug_ui line that detection is
//                 needed; else whether it changed, told in a debug_ui line
//   unreadable    warn_ui naming the path and the error; no fingerprint
//
// ---- CLAUDE.md ----
// Copied from <templates>/workdir-CLAUDE.md into the work directory when the
// template exists and nothing named CLAUDE.md is there; never overwritten.
// No work directory or no template folder: nothing at all. File-system
// failures are warn_ui lines, never errors.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::node_action::detail {

std::string _build_user_context(const state::RirorerContext& ctx);
std::string _build_repo_instructions(const state::RirorerContext& ctx);
std::string _build_test_cases(const state::RirorerContext& ctx);
std::string _build_errors(const state::RirorerContext& ctx);
std::string _build_iteration_context(const state::RirorerContext& ctx);
std::string _build_previous_iteration_requirements(const std::vector<data::Iteration>& iterations);
std::string _build_github_comments(const state::RirorerContext& ctx);

// Writes or removes the eleven files in `pelverin_dir`.
void _persist_context_files(const std::filesystem::path& pelverin_dir, const state::RirorerContext& rirorer_context);

std::string _fingerprint_hex_for_conflict_inputs(const std::map<std::string, std::string>& conflict_inputs_json);
std::optional<std::string> _read_fingerprint(const std::filesystem::path& fingerprint_path);
// Reads the stored fingerprint now; the returned comparer reads the file
// again on every call and says whether it differs from that snapshot.
std::function<bool()> _build_fingerprint_comparer(const std::filesystem::path& fingerprint_path);

// <program data>/services/claudecode/templates, resolved once.
const std::filesystem::path& workdir_claude_templates_dir();
void _seed_workdir_claude_memory(const std::string& workdir,
                                 const std::filesystem::path& templates_dir = workdir_claude_templates_dir());

}  // namespace rirorer::workflow::node_action::detail
