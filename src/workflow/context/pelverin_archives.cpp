// The archives of attempts, part of pelverin_files.
#include <openssl/rand.h>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/logging.hpp"
#include "utils/paths.hpp"
#include "workflow/context/pelverin_constants.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/context/pelverin_files_detail.hpp"

namespace rirorer::workflow::context {
namespace {

namespace fs = std::filesystem;


std::string_view bool_text(bool value) { return core::py_bool_text(value); }

// The part of one error: "[<category>] <test>: <first line>".
std::string error_part(const data::Error& error) {
  // "unknown" stands only when the error lists no test case; a first case without a name leaves
  // the test part empty, as in "[build] : timeout".
  std::string test_name = "unknown";
  if (error.affectedTestCases && !error.affectedTestCases->empty()) test_name = error.affectedTestCases->front().name.value_or("");
  std::string first_line;
  if (core::has_text(error.error)) {
    // Unicode line boundaries; a text that starts with one has an empty first line.
    const std::vector<std::string> lines = core::splitlines(*error.error);
    if (!lines.empty()) first_line = core::py_strip(lines.front());
  }
  return "[" + error.category.value_or("") + "] " + test_name + ": " + first_line;
}

}  // namespace

std::string build_errors_summary(const std::vector<data::Error>& errors, std::size_t max_items, std::size_t max_chars) {
  if (errors.empty()) return "";
  std::string summary;
  for (std::size_t i = 0; i < errors.size() && i < max_items; ++i) {
    if (i > 0) summary += " | ";
    summary += error_part(errors[i]);
  }
  // Counts the errors left out: 5 errors with max_items 3 end in " | (+2 more)". It is added
  // before the length check, so a long summary can lose this tail to the cut.
  if (errors.size() > max_items) summary += " | (+" + std::to_string(errors.size() - max_items) + " more)";
  if (core::code_point_count(summary) > max_chars) {
    // Length is counted in code points, so no multi-byte character is split. One place is kept for
    // the ellipsis: with max_chars 10, a 12-character summary keeps its first 9 and gets the
    // ellipsis as the tenth. If the ninth is a space it is stripped, and the result is 9 long.
    summary = core::py_rstrip(core::cut_code_points(summary, max_chars - 1)) + "\u2026";
  }
  return summary;
}

core::Json ArchivedPaths::to_json() const {
  core::Json out = core::Json::object();
  // Both keys are written even when nothing was moved, so a reader of the log finds null and not a
  // missing key.
  out["debug_analysis_path"] = debug_analysis_path ? core::Json(*debug_analysis_path) : core::Json(nullptr);
  out["implementation_plan_path"] =
      implementation_plan_path ? core::Json(*implementation_plan_path) : core::Json(nullptr);
  return out;
}

std::string new_attempt_id() {
  unsigned char bytes[4];
  // RAND_bytes reports success only with 1; 0 and -1 both mean the buffer can't be used, so no id
  // is built from it.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw core::OSError("The strong random source gave no bytes");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char byte : bytes) {
    // High half first, so each byte gives exactly two digits: 0x0A becomes "0a", and four bytes
    // make eight digits.
    id += kHex[byte >> 4];
    id += kHex[byte & 0x0F];
  }
  return id;
}

ArchivedPaths archive_debug_artifacts(const fs::path& pelverin_dir, const std::string& attempt_id) {
  const fs::path history = pelverin_dir / HISTORY_DIR;
  utils::create_folder(history.string());
  ArchivedPaths paths;
  // Parallel to DEBUG_ARTIFACT_FILES: slot i receives the path of file i. Reordering or extending
  // that array means changing this one with it, or paths land in the wrong field.
  std::optional<std::string>* slots[] = {&paths.debug_analysis_path, &paths.implementation_plan_path};
  for (std::size_t i = 0; i < std::size(DEBUG_ARTIFACT_FILES); ++i) {
    const fs::path name(DEBUG_ARTIFACT_FILES[i]);
    const fs::path source = pelverin_dir / name;
    // symlink_status looks at the name itself, so a dangling link counts as present, as it does in
    // debug_artifacts_complete; the rename below then moves the link and not its target.
    if (!fs::exists(fs::symlink_status(source))) {
      pelverin_files_logger().debug_ui("Archive skipped (missing source): {}", name.string());
      continue;
    }
    // With id "0a1b2c3d", "debug_analysis.json" becomes "debug_analysis_0a1b2c3d.json"; both files
    // of one attempt share the id and can be paired by it.
    const std::string archived_name = name.stem().string() + "_" + attempt_id + name.extension().string();
    fs::rename(source, history / archived_name);
    *slots[i] = std::string(HISTORY_DIR) + "/" + archived_name;
    pelverin_files_logger().debug_ui("Archived {} -> {}", name.string(), **slots[i]);
  }
  return paths;
}

namespace {

// The entry's top level gets both archived paths.
void merge_paths(core::Json& entry, const ArchivedPaths& paths) {
  // Held in a named variable because items() refers to the object it is called on, which has to
  // outlive the loop.
  const core::Json archived = paths.to_json();
  for (const auto& [key, value] : archived.items()) entry[key] = value;
}

}  // namespace

std::optional<std::string> archive_failed_attempt(const fs::path& pelverin_dir, int iteration,
                                                  const std::vector<data::Error>& errors, const core::Clock& clock) {
  auto& log = pelverin_files_logger();
  // Once an attempt is archived its artifacts are gone from the work folder, so a repeated call
  // stops here until both files have been written again.
  if (errors.empty() || !debug_artifacts_complete(pelverin_dir)) {
    log.debug_ui("archive_failed_attempt skipped (iteration={}, errors={}, debug_artifacts_complete={})", iteration,
                 errors.size(), bool_text(debug_artifacts_complete(pelverin_dir)));
    return std::nullopt;
  }
  const std::string attempt_id = new_attempt_id();
  log.debug_ui("archive_failed_attempt starting (iteration={}, attempt_id={}, errors={})", iteration, attempt_id,
               errors.size());
  // Files move before the entry is appended, since the entry records where they went. If a move
  // throws, no entry is written; if the append throws, the files already lie in history/.
  const ArchivedPaths paths = archive_debug_artifacts(pelverin_dir, attempt_id);
  core::Json entry = core::Json::object();
  entry["phase"] = "iteration_archived";
  entry["iteration"] = iteration;
  entry["attempt_id"] = attempt_id;
  entry["ts"] = progress_timestamp(clock);
  merge_paths(entry, paths);
  entry["outcome"] = core::Json{{"status", "failed"}, {"errors_summary", build_errors_summary(errors)}};
  append_progress_entry(pelverin_dir, entry);
  log.debug_ui("Archived prior debug/plan attempt {} (errors persisted -> rerun debug_and_plan).", attempt_id);
  return attempt_id;
}

std::optional<std::string> archive_stale_debug_artifacts(const fs::path& pelverin_dir, const std::string& reason,
                                                         const core::Clock& clock) {
  auto& log = pelverin_files_logger();
  // Unlike archive_failed_attempt this needs no errors: the caller's reason alone explains the
  // move, and it goes into the outcome in place of an errors summary.
  if (!debug_artifacts_complete(pelverin_dir)) {
    log.debug_ui("archive_stale_debug_artifacts skipped (debug_artifacts_complete={})",
                 bool_text(debug_artifacts_complete(pelverin_dir)));
    return std::nullopt;
  }
  const std::string attempt_id = new_attempt_id();
  log.debug_ui("archive_stale_debug_artifacts starting (attempt_id={}, reason={})", attempt_id, reason);
  const ArchivedPaths paths = archive_debug_artifacts(pelverin_dir, attempt_id);
  core::Json entry = core::Json::object();
  entry["phase"] = "debug_plan_archived";
  entry["attempt_id"] = attempt_id;
  entry["ts"] = progress_timestamp(clock);
  merge_paths(entry, paths);
  entry["outcome"] = core::Json{{"status", "stale"}, {"reason", reason}};
  append_progress_entry(pelverin_dir, entry);
  log.debug_ui("Archived stale debug/plan artifacts {} because {}.", attempt_id, reason);
  return attempt_id;
}

}  // namespace rirorer::workflow::context
