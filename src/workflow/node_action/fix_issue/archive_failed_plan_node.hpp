#pragma once
// Clears the way for a second plan after the plan validation rejected the
// coding agent's plan: moves debug_analysis.json and implementation_plan.json
// of <workdir>/.pelverin into history/ under a new attempt id
// ("plan-lint-" + 8 hex digits from the strong random source) and appends one
// "plan_lint_archive" entry to progress.json, which the next debug-and-plan
// prompt quotes. The debug-and-plan step runs the agent again because its
// files are gone.
//
// The entry: phase, ts, attempt_id, attempt (the state's
// plan_lint_retry_count, 0 when absent), missing_repos (the state's
// plan_lint_violations, [] when absent), the six violation fields of the
// latest "plan_lint" entry ({} or [] where it has none, and for all six when
// the log cannot be read), archived_paths (null for a file that was missing)
// and the fixed ARCHIVE_SUMMARY.
//
//   a failure up to the archive (work directory, moving a file)   passes; no entry
//   building or appending the entry fails                          ERROR_UI line, archive kept
//   otherwise                                                      the empty update
#include <memory>
#include <string_view>

#include "support/core/clock.hpp"
#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

inline constexpr std::string_view ARCHIVE_PHASE = "plan_lint_archive";

inline constexpr std::string_view ARCHIVE_SUMMARY =
    "Previous debug_and_plan output was archived because plan-lint flagged consumer-coverage violations. Next "
    "debug_and_plan run must extend planned_changes[].files to cover the missing consumer_symbols files, supply "
    "runtime_semantics + verified_by per repo, justify every excluded_repos[] entry, and ensure ast-grep finds zero "
    "references to the change_subject in any excluded repo.";

class ArchiveFailedPlanNode final : public BaseNodeAction<FixTaskState> {
 public:
  // `clock` stamps the progress entry.
  explicit ArchiveFailedPlanNode(
      std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
      const core::Clock& clock = core::system_clock());

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;

  const core::Clock& clock_;
};

}  // namespace rirorer::workflow::node_action
