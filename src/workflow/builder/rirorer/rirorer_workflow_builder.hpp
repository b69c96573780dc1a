#pragma once
// The rirorer graphs, in which the coding agent plans and changes code:
//
//   baseline (a task's first run):
//     collect_context -> detect_context_conflicts -> [search_commits, first
//     AI iteration only] -> debug_and_plan -> validate_plan, re-planned at
//     most once through archive_failed_plan (a plan that still fails is
//     implemented all the same) -> implement -> run_code_gen_self_review
//     -> [run_prebuild_validation] -> end
//   iteration (a follow-up): test errors, a direct request or review
//     comments each have their road; earlier iterations' requirements are
//     verified first; falls back to the baseline graph when the iteration
//     asks for nothing
//   fix-start-app-errors: collect_context (unwrapped) -> fix_errors ->
//     review_changes -> [run_prebuild_validation] -> end
//   documentation: generate_documentation alone
//
// Every node runs inside the phase middleware only: an error of a node ends
// the graph run (no error-detection wrapper here). Steps that change code
// run inside the phase-diff recorder, which sits inside the phase middleware.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workflow/builder/create_pull_request/repo_dict.hpp"
#include "data/rirorer_task_type.hpp"
#include "data/user_inputs.hpp"
#include "workflow/builder/fix_task_middleware.hpp"
#include "workflow/builder/node_factories.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"

namespace rirorer::workflow::builder {

// The highest plan_lint_retry_count at which a failed plan is still sent
// back for a re-plan (compared with <=).
inline constexpr int MAX_PLAN_LINT_RETRIES = 1;

// ---- routes of the baseline graph -------------------------------------------------------------

// After detect_context_conflicts: "debug_and_plan" when ai_iteration_retry_count
// is above 0 (a retry pass skips the commit search), else "search_commits".
std::string route_after_conflicts(const state::FixIssueGraphState& state);

// After validate_plan: "archive_failed_plan" while there are violations and
// plan_lint_retry_count <= MAX_PLAN_LINT_RETRIES (DEBUG line), "implement"
// when violations remain past it (WARNING line) or there are none (no line).
std::string route_after_validate_plan(const state::FixIssueGraphState& state);

// ---- routes of the iteration graph ------------------------------------------------------------

// Whether an iteration before the last one asked for something: a
// directRequest that is not blank, or updatePrComments. No context: false.
bool has_previous_iteration_requirements(const state::FixIssueGraphState& state);

// The routers of one iteration graph, over the values fixed when it was
// built. The context's test errors (rirorer_context must be in the state)
// override both requests. Every line at DEBUG.
class IterationRoutes {
 public:
  IterationRoutes(bool has_direct_request, std::optional<bool> should_fix_pr_comments)
      : has_direct_request_(has_direct_request), should_fix_pr_comments_(should_fix_pr_comments) {}

  // "debug_and_plan" (test errors), "search_commits" (direct request),
  // "verify_prior_iteration_work" or "run_code_gen_fix_pr_commands".
  std::string route_after_conflicts(const state::FixIssueGraphState& state) const;
  // "verify_prior_iteration_work", "validate_plan" or "run_code_gen_direct_request".
  std::string route_after_debug_and_plan(const state::FixIssueGraphState& state) const;
  // "validate_plan", "run_code_gen_direct_request" or "run_code_gen_fix_pr_commands".
  std::string route_after_verify_prior_iteration_work(const state::FixIssueGraphState& state) const;
  // "run_code_gen_fix_pr_commands" when the iteration asks for review
  // comments, else "run_code_gen_self_review".
  std::string route_after_iteration_mode(const state::FixIssueGraphState& state) const;

  bool has_direct_request() const { return has_direct_request_; }
  const std::optional<bool>& should_fix_pr_comments() const { return should_fix_pr_comments_; }

 private:
  bool has_direct_request_;
  std::optional<bool> should_fix_pr_comments_;
};

// ---- the builders -------------------------------------------------------------------------------

// A null `prebuild_validation_node` means none (the static-analysis road).
// The graphs hold what the factories and the middleware give; the factories
// are asked only while building.
FixTaskGraph build_rirorer_workflow_graph_baseline_mode(const NodeFactories& nodes,
                                                        const FixTaskMiddlewareFunc& phase_update_middleware_func,
                                                        FixTaskNodeObject prebuild_validation_node = nullptr);

// The iteration graph for the last iteration of `user_inputs` (the default
// iteration of `task_type` when there is none), or the baseline graph when
// that iteration has neither a direct request nor review comments to fix.
FixTaskGraph build_rirorer_workflow_graph_iteration_mode(const std::optional<data::UserInputs>& user_inputs,
                                                         std::optional<data::RirorerTaskType> task_type,
                                                         const NodeFactories& nodes,
                                                         const FixTaskMiddlewareFunc& phase_update_middleware_func,
                                                         FixTaskNodeObject prebuild_validation_node = nullptr);

FixTaskGraph build_fix_start_app_errors_workflow_graph(const NodeFactories& nodes,
                                                       const FixTaskMiddlewareFunc& phase_update_middleware_func,
                                                       FixTaskNodeObject prebuild_validation_node = nullptr);

FixTaskGraph build_rirorer_workflow_graph_documentation_generation(
    const NodeFactories& nodes, const FixTaskMiddlewareFunc& phase_update_middleware_func);

}  // namespace rirorer::workflow::builder
