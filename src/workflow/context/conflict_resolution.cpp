/*
 * Loads the coding agent's conflict report and cuts one section out of it per call. The two
 * section functions read the file afresh through read_conflict_resolution, then hand its text and
 * their own heading to extract_section, which works on text alone. No report text is kept between
 * calls. A missing file, a failed read, an absent marker and an empty section all reach the caller
 * as the same empty optional; the debug lines tell the first three apart.
 */
#include "workflow/context/conflict_resolution.hpp"

#include <fstream>
#include <sstream>
#include <vector>

#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/context/pelverin_constants.hpp"
#include "workflow/context/pelverin_files.hpp"

namespace rirorer::workflow::context {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.context.conflict_resolution"> conflict_resolution_logger{};

// The file's bytes as UTF-8 text; a failure's reason in `error`.
std::optional<std::string> read_utf8(const std::filesystem::path& path, std::string& error) {
  std::error_code code;
  // On some systems a directory opens as a stream and fails only when read, so it is caught first.
  // With the error_code overload a failed query doesn't throw; it counts as "not a directory" and
  // the open below decides.
  if (std::filesystem::is_directory(path, code)) {
    error = "Is a directory: " + core::py_repr(path.string());
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // An empty file ends here as well, since inserting a buffer that yields no characters sets
  // failbit on the output stream.
  if (!in || !(bytes << in.rdbuf())) {
    error = "Cannot read " + core::py_repr(path.string());
    return std::nullopt;
  }
  std::string text = bytes.str();
  if (!core::is_valid_utf8(text)) {
    error = "'utf-8' codec can't decode " + core::py_repr(path.string());
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::optional<std::string> read_conflict_resolution(const std::filesystem::path& resolution_path) {
  auto& log = conflict_resolution_logger();
  std::error_code code;
  if (!std::filesystem::exists(resolution_path, code)) {
    log.debug("Conflict resolution file not found: {}", resolution_path.string());
    return std::nullopt;
  }
  std::string error;
  std::optional<std::string> text = read_utf8(resolution_path, error);
  if (!text) {
    log.debug("Failed to read conflict resolution file: {}", error);
    return std::nullopt;
  }
  if (text->find(CONFLICT_MARKER) == std::string::npos) {
    log.debug("No {} marker in {}", CONFLICT_MARKER, resolution_path.string());
    return std::nullopt;
  }
  log.debug("Conflict resolution file loaded ({} chars): {}", core::code_point_count(*text), resolution_path.string());
  return text;
}

std::optional<std::string> extract_section(std::string_view content, std::string_view heading, std::size_t max_lines) {
  std::vector<std::string_view> kept;
  bool capturing = false;
  std::size_t start = 0;
  while (start <= content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    const std::string_view line = content.substr(start, end - start);
    start = end + 1;
    const std::string trimmed = core::py_strip(line);
    // Tested before the "## " stop below, because the heading itself starts with "## " and would
    // end its own section. It is a prefix match, so "## Conflicts (2)" opens the section too, and
    // a repeated heading is dropped while capturing goes on.
    if (trimmed.starts_with(heading)) {
      capturing = true;
      continue;
    }
    if (!capturing) continue;
    if (trimmed.starts_with("## ")) break;
    if (trimmed.empty()) continue;
    kept.push_back(line);
    if (kept.size() >= max_lines) break;
  }
  if (kept.empty()) return std::nullopt;
  std::string section;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) section += "\n";
    section += kept[i];
  }
  return section;
}

std::optional<std::string> extract_conflicts_section(const std::string& workdir) {
  std::optional<std::string> text = read_conflict_resolution(get_pelverin_file(workdir, CONFLICT_RESOLUTION_FILE));
  if (!text) return std::nullopt;
  return extract_section(*text, "## Conflicts");
}

std::optional<std::string> extract_outcomes_section(const std::string& workdir) {
  std::optional<std::string> text = read_conflict_resolution(get_pelverin_file(workdir, CONFLICT_RESOLUTION_FILE));
  if (!text) return std::nullopt;
  return extract_section(*text, "## Outcomes");
}

}  // namespace rirorer::workflow::context
