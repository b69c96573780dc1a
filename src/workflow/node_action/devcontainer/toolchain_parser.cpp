/*
 * Cuts the text at its "##" headings, gathers each section's field lines into a map and builds one
 * RepoToolchain from it. Commands pass through normalize_command, which calls
 * strip_trailing_annotation, while the two source texts go in trimmed but otherwise as written.
 * command_issue stands apart from that path and judges a single command already normalized. The
 * patterns are function-local statics, built at first use and shared by later calls; no other
 * state is kept.
 */
#include "workflow/node_action/devcontainer/toolchain_parser.hpp"

#include "workflow/node_action/devcontainer/detail/toolchain_commands.hpp"

#include <array>
#include <map>

#include "support/core/pytext.hpp"
#include "support/regex/regex.hpp"

namespace rirorer::workflow::node_action {

namespace {

// All patterns match bytes with ASCII classes; the blank runs of the two
// line forms never cross a line end.
constexpr regex::Flags toolchain_line_flags{.multiline = true, .ascii = true};
// Without the multiline flag "$" belongs to the end of the whole value, so a remark on an inner
// line does not count as trailing.
constexpr regex::Flags toolchain_text_flags{.ascii = true};

// "### x" opens no section, since a blank must follow the second "#"; its line and the field lines
// under it stay in the section above.
const regex::Regex& section_header() {
  static const regex::Regex pattern(R"(^##[^\S\n]+(\S.*)$)", toolchain_line_flags);
  return pattern;
}

// The value group may be empty, so "- Build:" still matches and yields "", which later becomes
// "none" instead of an absent command.
const regex::Regex& field_line() {
  static const regex::Regex pattern(
      R"(^-[^\S\n]+(Build|Lint|Test|CI-Test|Deps-Check|Source|CI-Source|Discovered):[^\S\n]*(.*)$)",
      toolchain_line_flags);
  return pattern;
}

// A blank must stand before the parenthesis, so "run(x)" stays whole. Inner parentheses are not
// admitted: "make (a (b))" has no match at all.
const regex::Regex& trailing_annotation() {
  static const regex::Regex pattern(R"(\s+\([^()]*\)\s*$)", toolchain_text_flags);
  return pattern;
}

// The word may hold no blank, so "<name>" matches but the redirections in "sort < in > out" do
// not.
const regex::Regex& placeholder() {
  static const regex::Regex pattern(R"(<[^>\s][^>\s]*>)", toolchain_text_flags);
  return pattern;
}

const regex::Regex& malformed_background() {
  static const regex::Regex pattern(R"(&\s*;)", toolchain_text_flags);
  return pattern;
}

constexpr std::array<std::string_view, 5> shell_operators = {"&&", "||", ";", "|", "&"};

// Keeps a missing line (nullopt) apart from an empty one (""). Only the missing one can leave a
// section incomplete.
std::optional<std::string> field_value(const std::map<std::string, std::string>& fields, const char* key) {
  const auto found = fields.find(key);
  if (found == fields.end()) return std::nullopt;
  return found->second;
}

RepoToolchain toolchain_of_section(std::string name, std::string_view block) {
  std::map<std::string, std::string> fields;
  field_line().for_each_match(block, [&](const regex::Match& line) {
    // Assignment through the subscript lets the later line win; insert or emplace would keep the
    // first.
    fields[std::string(line.group(1))] = core::py_strip(line.group(2));
  });
  return {.repo_name = std::move(name),
          .build = detail::normalize_command(field_value(fields, "Build")),
          .lint = detail::normalize_command(field_value(fields, "Lint")),
          .test = detail::normalize_command(field_value(fields, "Test")),
          .ci_test = detail::normalize_command(field_value(fields, "CI-Test")),
          .deps_check = detail::normalize_command(field_value(fields, "Deps-Check")),
          .source = field_value(fields, "Source"),
          .ci_source = field_value(fields, "CI-Source")};
}

}  // namespace

// Deps-Check is not asked for. ToolchainResolver passes over a section for which this is false and
// turns to the discovery record.
bool RepoToolchain::is_complete() const {
  return build.has_value() && lint.has_value() && test.has_value() && ci_test.has_value();
}

// The pointer leads into the caller's vector, so it goes stale once that vector grows or is
// destroyed.
const RepoToolchain* find_toolchain(const ToolchainMap& toolchains, std::string_view repo_name) {
  for (const auto& toolchain : toolchains)
    if (toolchain.repo_name == repo_name) return &toolchain;
  return nullptr;
}

// Text before the first heading is never read, because a block starts where its heading ends.
ToolchainMap parse_toolchain_markdown(std::string_view content) {
  ToolchainMap toolchains;
  if (core::py_strip(content).empty()) return toolchains;
  const std::vector<regex::Match> headings = section_header().find_all(content);
  for (std::size_t i = 0; i < headings.size(); ++i) {
    const std::size_t begin = headings[i].end();
    // The last block runs to the end of the text. With headings at 0 to 6 and 40 to 46 in 90
    // bytes, the blocks are bytes 6 to 39 and 46 to 89.
    const std::size_t end = i + 1 < headings.size() ? headings[i + 1].start() : content.size();
    RepoToolchain toolchain = toolchain_of_section(core::py_strip(headings[i].group(1)),
                                                   content.substr(begin, end - begin));
    // A later section of the same name takes the place of the first.
    bool replaced = false;
    // The section is copied, not moved, because the loop goes on comparing toolchain.repo_name
    // after a hit.
    for (auto& held : toolchains)
      if (held.repo_name == toolchain.repo_name) {
        held = toolchain;
        replaced = true;
      }
    if (!replaced) toolchains.push_back(std::move(toolchain));
  }
  return toolchains;
}

namespace detail {

// The remark must go before the comparison with "none": "None (no linter)" becomes "None", matches
// in lower case and is returned as "none".
std::optional<std::string> normalize_command(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string command = strip_trailing_annotation(core::py_strip(*value));
  if (command.empty() || core::py_lower(command) == NO_COMMAND) return std::string(NO_COMMAND);
  return command;
}

// Only the last remark goes: "make (a) (b)" becomes "make (a)". In "npm test (unit only)" the
// match starts at 8, which leaves "npm test".
std::string strip_trailing_annotation(const std::string& value) {
  const auto annotation = trailing_annotation().search(value);
  if (!annotation) return value;
  // Parentheses around shell operators are part of the command (a subshell).
  for (const auto op : shell_operators)
    if (annotation->group().find(op) != std::string_view::npos) return value;
  return core::py_rstrip(std::string_view(value).substr(0, annotation->start()));
}

}  // namespace detail

std::optional<std::string> command_issue(const std::optional<std::string>& command) {
  // The comparison with "none" is exact, so this relies on normalize_command having settled case
  // and blanks.
  if (!command || command->empty() || *command == NO_COMMAND) return std::nullopt;
  if (const auto word = placeholder().search(*command))
    return "command contains unresolved placeholder " + core::py_repr(word->group()) +
           "; replace it with a concrete value or a whole-project command";
  if (malformed_background().search(*command))
    return std::string("command has a stray ';' after a background '&' (e.g. '& ;'), which is a bash syntax error");
  return std::nullopt;
}

}  // namespace rirorer::workflow::node_action
