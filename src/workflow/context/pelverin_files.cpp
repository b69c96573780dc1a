/*
 * Builds paths in the agent work folder, keeps its context files current and maintains the
 * append-only progress log. Writing runs from append_progress_entry through progress_line to the
 * file; reading runs back through lines_of and parse_entry, with read_last_phase_entry built on
 * the filtered read. The functions share no state beyond the logger and the files on disk, so each
 * call sees what is there at that moment.
 */
#include "workflow/context/pelverin_files.hpp"

#include <fstream>

#include "support/core/errors.hpp"
#include "support/core/json_parse.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/logging.hpp"
#include "utils/paths.hpp"
#include "workflow/context/pelverin_constants.hpp"
#include "workflow/context/pelverin_files_detail.hpp"

namespace rirorer::workflow::context {
namespace {

namespace fs = std::filesystem;


// The lines of a text read with every line end as LF.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A final line end adds no extra line: "a\n\nb\n" gives "a", "" and "b". Inner blank lines stay
  // in the list so that positions match line numbers in the file. The views point into `text`,
  // which must outlive them.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The entry of one line, or the reason it is not one.
std::optional<core::Json> parse_entry(std::string_view line, std::string& reason) {
  try {
    core::Json entry = core::parse_json(line);
    // Arrays, numbers and strings are valid JSON too, but the phase lookup and the callers need an
    // object.
    if (entry.is_object()) return entry;
    reason = "not a JSON object";
  } catch (const core::Json::exception& error) {
    reason = error.what();
  }
  return std::nullopt;
}

}  // namespace

logging::Logger& pelverin_files_logger() {
  static logging::Logger& log = logging::get_logger("rirorer.workflow.context.pelverin_files");
  return log;
}

// ---- the folder and its context files ----

fs::path get_pelverin_dir(const std::string& workdir) { return fs::path(workdir) / PELVERIN_DIR; }

fs::path get_pelverin_file(const std::string& workdir, std::string_view filename) {
  return get_pelverin_dir(workdir) / filename;
}

fs::path ensure_pelverin_dir(const std::string& workdir) {
  fs::path dir = get_pelverin_dir(workdir);
  utils::create_folder(dir.string());
  return dir;
}

void write_context_file(const fs::path& pelverin_dir, std::string_view filename,
                        const std::optional<std::string>& content) {
  const fs::path target = pelverin_dir / filename;
  // Blank content removes the file, so that text from an earlier pass isn't taken for current
  // context.
  if (!content || core::py_strip(*content).empty()) {
    if (fs::exists(fs::symlink_status(target))) {
      fs::remove(target);
      pelverin_files_logger().debug_ui("Removed stale context file: {}", filename);
    }
    return;
  }
  // The parent is created and not just the work folder, because a name such as
  // "evidence/screenshots.md" lies one level deeper.
  utils::create_folder(target.parent_path().string());
  utils::write_text(target, *content);
  pelverin_files_logger().debug_ui("Wrote context file: {}", filename);
}

bool debug_artifacts_complete(const fs::path& pelverin_dir) {
  for (std::string_view name : DEBUG_ARTIFACT_FILES) {
    if (!fs::exists(fs::symlink_status(pelverin_dir / name))) return false;
  }
  return true;
}

// ---- the progress log ----

std::string progress_line(const core::Json& entry) {
  // Sorted keys make the line independent of the order in which an entry was filled. Line breaks
  // inside strings come out escaped, which keeps each entry on one line.
  return core::json_dumps(entry, core::DumpsOptions{.sort_keys = true, .ensure_ascii = false});
}

std::string progress_timestamp(const core::Clock& clock) { return core::utc_now_iso(clock); }

void append_progress_entry(const fs::path& pelverin_dir, const core::Json& entry) {
  utils::create_folder(pelverin_dir.string());
  const std::string line = progress_line(entry) + "\n";
  const fs::path path = pelverin_dir / PROGRESS_FILE;
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) core::throw_os_error(errno, "Cannot open " + path.string());
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  // Closed before the last test because buffered bytes may reach the disk only now; left to the
  // destructor, a failed flush would go unnoticed.
  out.close();
  if (!out) core::throw_os_error(errno, "Cannot write " + path.string());
}

std::vector<core::Json> read_progress_entries(const fs::path& pelverin_dir, const std::optional<std::string>& phase) {
  const fs::path path = pelverin_dir / PROGRESS_FILE;
  std::vector<core::Json> entries;
  if (!fs::exists(path)) return entries;
  const std::string text = utils::get_file_content(path.string());
  const std::vector<std::string_view> lines = lines_of(text);
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    const std::string_view line = lines[number - 1];
    if (core::py_strip(line).empty()) continue;
    std::string reason;
    std::optional<core::Json> entry = parse_entry(line, reason);
    if (!entry) {
      pelverin_files_logger().warn_ui("Skipping malformed progress.json line {}: {}", number, reason);
      continue;
    }
    // The filter runs after parsing, so malformed lines are warned about whichever phase is asked
    // for. The is_string test comes before get, which throws on a value of another type.
    if (phase) {
      const auto it = entry->find("phase");
      if (it == entry->end() || !it->is_string() || it->get<std::string>() != *phase) continue;
    }
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::optional<core::Json> read_last_phase_entry(const fs::path& pelverin_dir, const std::string& phase) {
  std::vector<core::Json> entries = read_progress_entries(pelverin_dir, phase);
  if (entries.empty()) return std::nullopt;
  return std::move(entries.back());
}

}  // namespace rirorer::workflow::context
