#pragma once
// Checks the coding agent's plan before any code changes: reads
// <workdir>/.pelverin/debug_analysis.json and implementation_plan.json,
// reads each into its validation model and runs the plan lint over the
// pair. The node only reports; the rirorer graph's router reads the two keys
// it returns (plan_lint_violations, plan_lint_retry_count) and decides
// whether the plan is archived and made anew.
//
//   outcome                                     violations written           count written   progress.json
//   either file missing                         []                           as read         nothing
//   unreadable file, not JSON, model refusal    ["schema_validation: <why>"] read + 1        schema entry
//   lint clean                                  []                           as read         nothing
//   lint not clean                              the lint's flat violations   read + 1        lint entry
//
// The count read is the state's plan_lint_retry_count, 0 when absent. A
// rejection's entry has phase "plan_lint", its time stamp, "violation"
// ("consumer_coverage" or "schema_validation"), "attempt" (the count written)
// and either the lint's violation map or "schema_error", and "summary". An
// entry that cannot be written is logged at ERROR_UI and the update is the
// same. A file that is not valid UTF-8 and errors of the lint pass.
#include <memory>
#include <string>

#include "support/core/clock.hpp"
#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::services::plan_lint {
class PlanLintService;
struct LintResult;
}  // namespace rirorer::services::plan_lint

namespace rirorer::workflow::node_action {

// What follows a lint rejection's warning in its progress entry.
inline constexpr const char* PLAN_LINT_REPLAN_INSTRUCTION =
    " Re-plan in debug_and_plan must extend planned_changes[].files, supply runtime_semantics + verified_by per "
    "repo, justify every excluded_repos[] entry, and ensure ast-grep finds zero references to the change_subject "
    "in any excluded repo.";

class ValidatePlanNode final : public BaseNodeAction<FixTaskState> {
 public:
  // `clock` stamps the progress entries.
  ValidatePlanNode(std::shared_ptr<const services::plan_lint::PlanLintService> plan_lint_service, std::string workdir,
                   const core::Clock& clock = core::system_clock());

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  static FixTaskState passed(int current_retry_count);
  FixTaskState record_failure(const services::plan_lint::LintResult& result, const std::string& pelverin_dir,
                              int attempt) const;
  FixTaskState record_schema_failure(const std::string& reason, const std::string& pelverin_dir,
                                     int current_retry_count) const;

  std::shared_ptr<const services::plan_lint::PlanLintService> plan_lint_service_;
  std::string workdir_;
  const core::Clock& clock_;
};

}  // namespace rirorer::workflow::node_action
