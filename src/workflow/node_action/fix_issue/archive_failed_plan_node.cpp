/*
 * Puts a rejected plan out of the way and records why it was rejected. invoke archives the files
 * under a new attempt id, fetches the latest lint entry, and builds and appends a log entry that
 * carries the same id and the archived paths. The archive has to come first because the entry
 * reports its outcome. Reading and writing the log are both allowed to fail without undoing the
 * archive.
 */
#include "workflow/node_action/fix_issue/archive_failed_plan_node.hpp"

#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/core/json_value.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

namespace fs = std::filesystem;
using core::Json;

constexpr logging::FileLogger<"rirorer.workflow.node_action.fix_issue.archive_failed_plan_node">
    archive_failed_plan_node_logger{};

// The violation fields copied from the latest lint entry, with the value
// each gets when that entry lacks it.
const std::vector<std::pair<const char*, Json>>& violation_fields() {
  // Each fallback has the shape of its field, {} or [], so the archive entry has all six keys even
  // when the lint entry lacks them.
  static const std::vector<std::pair<const char*, Json>> fields{
      {"missing_files_by_repo", Json::object()},        {"terminal_violations_by_repo", Json::object()},
      {"unverified_entries", Json::array()},            {"unjustified_repos", Json::object()},
      {"carrier_type_orphans_by_repo", Json::object()}, {"bad_faith_exclusions_by_repo", Json::object()},
  };
  return fields;
}

// The latest "plan_lint" entry, or an empty object when the log has none or
// cannot be read.
Json latest_plan_lint_entry(const fs::path& pelverin_dir) {
  // Catching here means an unreadable log costs only the violation details; the archive entry is
  // still written.
  try {
    std::vector<Json> entries = context::read_progress_entries(pelverin_dir, "plan_lint");
    // The emptiness test must come first, as back() on an empty vector is undefined.
    if (entries.empty() || !entries.back().is_object()) return Json::object();
    return entries.back();
  } catch (const std::exception&) {
    return Json::object();
  }
}

Json archive_entry(const std::string& ts, const std::string& attempt_id, int retry_count,
                   const std::vector<std::string>& violations, const Json& latest_lint_entry,
                   const context::ArchivedPaths& archived) {
  Json entry = Json::object();
  entry["phase"] = ARCHIVE_PHASE;
  entry["ts"] = ts;
  entry["attempt_id"] = attempt_id;
  entry["attempt"] = retry_count;
  entry["missing_repos"] = violations;
  // The lookup by key needs an object, and latest_plan_lint_entry returns one on every path.
  for (const auto& [key, fallback] : violation_fields()) entry[key] = latest_lint_entry.value(key, fallback);
  entry["archived_paths"] = archived.to_json();
  entry["summary"] = ARCHIVE_SUMMARY;
  return entry;
}

}  // namespace

// The clock is kept by reference, so it must outlive the node.
ArchiveFailedPlanNode::ArchiveFailedPlanNode(
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
    const core::Clock& clock)
    : customer_projects_manager(std::move(customer_projects_manager)), clock_(clock) {}

FixTaskState ArchiveFailedPlanNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = archive_failed_plan_node_logger();
  log.debug_ui("Node Action: ---ARCHIVE PLAN-LINT REJECTED PLAN---");
  const fs::path pelverin_dir = context::get_pelverin_dir(customer_projects_manager->get_workdir());
  const int retry_count = state.plan_lint_retry_count.value_or(0);
  std::vector<std::string> violations;
  // Both layers are tested because the field may be absent or present without a list; either way
  // the entry gets [].
  if (state.plan_lint_violations && *state.plan_lint_violations) violations = **state.plan_lint_violations;
  const std::string attempt_id = "plan-lint-" + context::new_attempt_id();
  // Stands outside the try block, so a failed move ends invoke before any entry can claim an
  // archive.
  const context::ArchivedPaths archived = context::archive_debug_artifacts(pelverin_dir, attempt_id);
  log.debug_ui("Archived plan-lint-rejected artifacts (attempt_id={}, retry={}): {}", attempt_id, retry_count,
               core::py_repr(archived.to_json()));
  const Json latest_lint_entry = latest_plan_lint_entry(pelverin_dir);
  try {
    // The timestamp and the entry are built as arguments inside the try block, so a failure in
    // building them is also logged and swallowed.
    context::append_progress_entry(pelverin_dir, archive_entry(context::progress_timestamp(clock_), attempt_id,
                                                               retry_count, violations, latest_lint_entry, archived));
  } catch (const std::exception& error) {
    // The archive is what makes the agent plan again; the entry only informs it.
    log.error_ui("ArchiveFailedPlanNode: failed to append progress.json entry: {}", error.what());
  }
  // The update sets no field, so plan_lint_retry_count is not reset here;
  // CollectRirorerContextNode sets it to 0 at the start of a pass.
  return {};
}

}  // namespace rirorer::workflow::node_action
