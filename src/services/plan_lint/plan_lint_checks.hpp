#pragma once
// The five plan-lint checks of the coding agent's debug analysis (and, for
// two of them, its implementation plan) against the task's repositories.
// Each leaves its inputs unchanged and returns a fresh result; a finding
// gives one `violations` entry, one sentence and one flat line per item:
//
//   check                               violations key                flat line names
//   check_consumer_coverage             missing_files_by_repo         the repository and its missing files
//   check_runtime_semantics             terminal_violations_by_repo   the repository and the reason
//   check_unverified_no_change_symbols  unverified_entries            the subject, repository and symbol
//   check_unjustified_repos             unjustified_repos             the subject and its faults by kind
//   check_carrier_type_orphans          carrier_type_orphans_by_repo  the orphaned subject
//                                       bad_faith_exclusions_by_repo  the excluding repository
//
// Repositories and subjects come in ascending order in sentences and lines.
// Repositories the task does not have, and files that cannot be placed in
// their repository, are warnings (or left as written), never failures.
// check_carrier_type_orphans searches excluded repositories with ast-grep;
// without the program each such repository with a checkout is reported
// with an environment error.
#include "services/claudecode/structured_output_schemas.hpp"
#include "services/plan_lint/lint_project.hpp"
#include "services/plan_lint/lint_result.hpp"

namespace rirorer::services::plan_lint {

// The file of every consumer symbol that needs a change is among the plan's files.
LintResult check_consumer_coverage(const claudecode::DebugAnalysis& analysis, const claudecode::ImplementationPlan& plan,
                                   const LintProjects& projects);

// A "full-runtime" consumer names a symbol with a terminal side effect; a
// "context-only" one says why in its own verified_by.
LintResult check_runtime_semantics(const claudecode::DebugAnalysis& analysis, const LintProjects& projects);

// A symbol that needs no change carries a non-blank verified_by.
LintResult check_unverified_no_change_symbols(const claudecode::DebugAnalysis& analysis);

// Every change subject accounts for every repository of the task; mandatory
// exclusions give a reason, silent-risk consumers a verified_by.
LintResult check_unjustified_repos(const claudecode::DebugAnalysis& analysis, const LintProjects& projects);

// Mandatory subjects with carrier types name a consumer that is not a
// producer; excluded repositories hold no reference to the subject.
LintResult check_carrier_type_orphans(const claudecode::DebugAnalysis& analysis,
                                      const claudecode::ImplementationPlan& plan, const LintProjects& projects);

}  // namespace rirorer::services::plan_lint
