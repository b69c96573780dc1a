#pragma once
// The toolchain file, `<workdir>/.pelverin/toolchain.md`: the coding agent
// writes each repository's build, lint, test, CI test and dependency-check
// commands there, one section per repository, and the system only reads it.
//
//   ## api                         a heading: "##", blanks, the name (the rest
//   - Build: npm run build           of the line, trimmed)
//   - Test: npm test (unit only)   a field line: "-" in the first column,
//   - CI-Test: none                  blanks, a key exactly so, ":", the value
//
// Keys: Build, Lint, Test, CI-Test, Deps-Check (commands), Source, CI-Source
// (free text, kept trimmed), Discovered (recognised, not used). Any other
// line is ignored (prose, deeper headings, other bullets, code fences). The
// blank runs of both line forms stop at the line end, so a heading without
// a name opens no section and an empty value is empty wherever it stands.
// A later section of a name replaces an earlier one at its place; a later
// line of a key replaces an earlier one.
//
// A command is absent (no line), the sentinel "none" (empty, or none in any
// case, once trimmed and freed of one trailing remark), or the command: a
// blank and a parenthesised remark at its end go unless the remark holds a
// shell operator (a subshell). Backticks and quotes stay as written.
//
// | call                     | gives                                                  |
// |--------------------------|--------------------------------------------------------|
// | parse_toolchain_markdown | every section, complete or not, in first-name order    |
// | command_issue            | absent when the command may run, else one sentence     |
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::workflow::node_action {

// The text that says a repository has no such step.
inline constexpr const char* NO_COMMAND = "none";

// One repository's section.
struct RepoToolchain {
  std::string repo_name;
  std::optional<std::string> build;
  std::optional<std::string> lint;
  std::optional<std::string> test;
  std::optional<std::string> ci_test;
  std::optional<std::string> deps_check;
  std::optional<std::string> source;
  std::optional<std::string> ci_source;

  // Build, lint, test and CI test all present ("none" counts as present).
  bool is_complete() const;
  bool operator==(const RepoToolchain&) const = default;
};

// Toolchains in order, each under its own repo_name (names are unique).
using ToolchainMap = std::vector<RepoToolchain>;
// The toolchain named exactly `repo_name`, or null.
const RepoToolchain* find_toolchain(const ToolchainMap& toolchains, std::string_view repo_name);

ToolchainMap parse_toolchain_markdown(std::string_view content);
// What is wrong with a command the agent wrote: a text naming the first
// angle-bracketed word as a placeholder left unresolved; else one naming a
// stray ';' after a background '&'; absent for an absent or empty command,
// "none" and anything else.
std::optional<std::string> command_issue(const std::optional<std::string>& command);

}  // namespace rirorer::workflow::node_action
