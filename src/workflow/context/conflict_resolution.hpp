#pragma once
// Reads back what the coding agent wrote into the work folder's
// conflict_resolution.md after checking the task's context files for
// contradictions. The file counts only when it holds CONFLICT_MARKER
// somewhere; its two sections are "## Conflicts" (shown to the operator) and
// "## Outcomes" (carried into the pull-request body).
//
// Nothing here raises or writes: every reason for no value is one debug line.
//   file missing          no value; the line names the path
//   unreadable, not UTF-8 no value; the line names the error
//   no marker             no value; the line names the path
//   loaded                the text; the line names its length and the path
//
// A section is the lines after the first line that, trimmed, starts with its
// heading, up to the next line that, trimmed, starts with "## ": blank lines
// dropped, the others kept as written (a CR before the LF included), at most
// `max_lines` of them, joined by "\n". No such line: no value.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rirorer::workflow::context {

inline constexpr std::string_view CONFLICT_MARKER = "CONFLICTS_DETECTED";
inline constexpr std::size_t CONFLICT_SECTION_MAX_LINES = 200;

// The whole text, when the file exists, reads as UTF-8 and holds the marker.
std::optional<std::string> read_conflict_resolution(const std::filesystem::path& resolution_path);

// The sections of <workdir>/.pelverin/conflict_resolution.md.
std::optional<std::string> extract_conflicts_section(const std::string& workdir);
std::optional<std::string> extract_outcomes_section(const std::string& workdir);

// The section of `content` under `heading`.
std::optional<std::string> extract_section(std::string_view content, std::string_view heading,
                                           std::size_t max_lines = CONFLICT_SECTION_MAX_LINES);

}  // namespace rirorer::workflow::context
