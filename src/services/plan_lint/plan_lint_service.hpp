#pragma once
// Plan lint as one call: the five checks over the coding agent's debug
// analysis and implementation plan, in a fixed order, merged into one result
// (sentences and lines in check order):
//
//   1 check_consumer_coverage             analysis, plan, projects
//   2 check_runtime_semantics             analysis, projects
//   3 check_unverified_no_change_symbols  analysis
//   4 check_unjustified_repos             analysis, projects
//   5 check_carrier_type_orphans          analysis, plan, projects
//
// Every check runs whatever the earlier ones found; nothing is caught, so an
// unexpected error of a check ends the lint and reaches the caller. The
// service keeps only the projects it was made with, so one serves every
// validation attempt of a task.
#include "services/claudecode/structured_output_schemas.hpp"
#include "services/plan_lint/lint_project.hpp"
#include "services/plan_lint/lint_result.hpp"

namespace rirorer::services::plan_lint {

class PlanLintService {
 public:
  explicit PlanLintService(LintProjects projects);

  LintResult lint(const claudecode::DebugAnalysis& analysis, const claudecode::ImplementationPlan& plan) const;

 private:
  LintProjects projects_;
};

}  // namespace rirorer::services::plan_lint
