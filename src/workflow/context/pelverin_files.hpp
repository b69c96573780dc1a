#pragma once
// The agent work folder <workdir>/.pelverin of a run: its paths, the context
// files the worker writes for the coding agent, the progress log and the
// archives of earlier debug-and-plan attempts. The folder belongs to no
// object; everything here starts from the work directory or from the
// folder's own path. Failures of the file system reach the caller.
//
// ---- context files ----
//   write_context_file(dir, name, content)
//     content blank (absent, "", white space only)   the file removed when present, logged at
//                                                     debug_ui naming the file
//     otherwise                                       parent folders made, the content written as it
//                                                     is; logged at debug_ui naming the file
//
// ---- progress.json ----
// One JSON object per line, appended and never rewritten. A line is the
// entry with the keys of every object sorted, ", " and ": " as separators,
// characters beyond ASCII written as themselves, and only the quotation
// mark, the backslash and control characters escaped (\n, \r, \t, \b, \f,
// other ones as \u00XX). Every entry the system writes has "phase" and "ts"
// (UTC, ISO 8601, microseconds left out when zero, "+00:00"). Reading skips
// blank lines silently and other unreadable lines (not JSON, or not an
// object) with a warn_ui line naming the line number and the reason, lines
// counted from 1 over LF, CR LF and lone CR.
//
// ---- archives ----
// A failed or stale attempt moves debug_analysis.json and
// implementation_plan.json to history/<stem>_<attempt id>.json, the id
// being eight lower-case hex digits from the system's strong random source
// (not checked against existing names), and records the move:
//   archive_failed_attempt         "iteration_archived" with "iteration", "attempt_id", the archived
//                                  paths and "outcome" {"status": "failed", "errors_summary"}
//   archive_stale_debug_artifacts  "debug_plan_archived" with "attempt_id", the archived paths and
//                                  "outcome" {"status": "stale", "reason"}
// Neither archives anything (no value) unless both artifacts are there; the
// failed attempt also needs at least one error. Their debug_ui lines tell
// which way each went.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/test_error.hpp"
#include "support/core/clock.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::workflow::context {

// The two debug artifacts, in the order they are tested and archived.
inline constexpr std::string_view DEBUG_ARTIFACT_FILES[] = {"debug_analysis.json", "implementation_plan.json"};

// ---- the folder and its context files ----

// <workdir>/.pelverin; creates nothing.
std::filesystem::path get_pelverin_dir(const std::string& workdir);
// <workdir>/.pelverin/<filename>; creates nothing.
std::filesystem::path get_pelverin_file(const std::string& workdir, std::string_view filename);
// The folder, created with its missing parents.
std::filesystem::path ensure_pelverin_dir(const std::string& workdir);

void write_context_file(const std::filesystem::path& pelverin_dir, std::string_view filename,
                        const std::optional<std::string>& content);

// Whether both debug artifacts exist (anything of that name counts).
bool debug_artifacts_complete(const std::filesystem::path& pelverin_dir);

// ---- the progress log ----

// Appends one line for `entry` (a JSON object), creating the folder and the
// file when missing. The entry is written out before the file is opened.
void append_progress_entry(const std::filesystem::path& pelverin_dir, const core::Json& entry);

// Every entry in file order, or those whose "phase" is exactly `phase`.
// No file: none.
std::vector<core::Json> read_progress_entries(const std::filesystem::path& pelverin_dir,
                                              const std::optional<std::string>& phase = std::nullopt);

// The last entry of `phase`, or no value.
std::optional<core::Json> read_last_phase_entry(const std::filesystem::path& pelverin_dir, const std::string& phase);

// The time stamp of an entry built now.
std::string progress_timestamp(const core::Clock& clock = core::system_clock());

// ---- archives ----

// Where archive_debug_artifacts put each artifact, relative to the work
// folder ("history/debug_analysis_<id>.json"); no value for a missing one.
struct ArchivedPaths {
  std::optional<std::string> debug_analysis_path;
  std::optional<std::string> implementation_plan_path;

  // {"debug_analysis_path": ..., "implementation_plan_path": ...}, null for no value.
  core::Json to_json() const;
  bool operator==(const ArchivedPaths&) const = default;
};

// Eight lower-case hex digits of four bytes from the strong random source.
std::string new_attempt_id();

// Makes history/ (even with nothing to move) and moves each artifact there
// under `attempt_id`; logs at debug_ui each artifact skipped as missing
// (naming it) and each one moved (naming it and where it went).
ArchivedPaths archive_debug_artifacts(const std::filesystem::path& pelverin_dir, const std::string& attempt_id);

// The attempt id, or no value when nothing was archived.
std::optional<std::string> archive_failed_attempt(const std::filesystem::path& pelverin_dir, int iteration,
                                                  const std::vector<data::Error>& errors,
                                                  const core::Clock& clock = core::system_clock());
std::optional<std::string> archive_stale_debug_artifacts(const std::filesystem::path& pelverin_dir,
                                                         const std::string& reason,
                                                         const core::Clock& clock = core::system_clock());

}  // namespace rirorer::workflow::context
