/*
 * Runs the plan-lint checks in sequence over the same inputs and folds their results into one.
 */
#include "services/plan_lint/plan_lint_service.hpp"

#include <utility>

#include "services/plan_lint/plan_lint_checks.hpp"

namespace rirorer::services::plan_lint {

PlanLintService::PlanLintService(LintProjects projects) : projects_(std::move(projects)) {}

LintResult PlanLintService::lint(const claudecode::DebugAnalysis& analysis,
                                 const claudecode::ImplementationPlan& plan) const {
  // The checks write distinct violations keys, so no merge replaces an earlier finding; a new
  // check needs a key of its own.
  LintResult result;
  result.merge(check_consumer_coverage(analysis, plan, projects_));
  result.merge(check_runtime_semantics(analysis, projects_));
  result.merge(check_unverified_no_change_symbols(analysis));
  result.merge(check_unjustified_repos(analysis, projects_));
  result.merge(check_carrier_type_orphans(analysis, plan, projects_));
  return result;
}

}  // namespace rirorer::services::plan_lint
