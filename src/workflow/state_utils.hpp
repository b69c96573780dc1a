#pragma once
// Predicates and routers on which the task graphs branch. Routers read the
// state with fixed defaults for absent keys (a null value reads as the
// default too), change nothing and log their decision at DEBUG or INFO.
// Factories capture their settings when the graph is built; the routers they
// return read the state afresh on every call.
#include <functional>
#include <memory>
#include <string>

#include "data/rirorer_task.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"
#include "workflow/state/git_pr_state.hpp"
#include "workflow/state/run_test_cases_state.hpp"

namespace rirorer::workflow {

// AI iterations granted before the test-run router turns to rollbacks.
inline constexpr int AI_ITERATION_MAX_RETRIES = 5;

template <class S>
using StateRouter = std::function<std::string(const S&)>;

// Whether the task lets its application stay up and be exposed over HTTPS:
// true only when allowHttps is set and true. A null task gives false.
bool has_allow_https(const data::RirorerTask* task);
bool has_allow_https(const state::RirorerTaskPtr& task);

// "bisect" when perform_git_bisect is set, else "end". Logs nothing.
std::string check_perform_git_bisect(const state::FixIssueGraphState& state);

// The router after starting and evaluating git bisect: check_perform_git_bisect.
StateRouter<state::FixIssueGraphState> check_if_git_bisect_continues();

// The router after the baseline application test. With
// `app_already_started`, check_perform_git_bisect without asking the
// manager; otherwise "end" when the manager reports start errors (asked
// afresh on every call), else check_perform_git_bisect.
// `Manager` is anything with `bool has_start_errors()`, such as the task's
// customer-projects manager.
template <class Manager>
StateRouter<state::FixIssueGraphState> check_app_state_subgraph_baseline(bool app_already_started,
                                                                          std::shared_ptr<Manager> manager) {
  return [app_already_started, manager = std::move(manager)](const state::FixIssueGraphState& state) -> std::string {
    if (app_already_started) return check_perform_git_bisect(state);
    if (manager->has_start_errors()) return "end";
    return check_perform_git_bisect(state);
  };
}

// Whether the last test run reported errors (test_cases_run_errors not
// empty). Logs the outcome, with the list, at DEBUG.
bool has_test_case_run_errors(const state::FixIssueGraphState& state);
bool has_test_case_run_errors(const state::GitPRState& state);

// The router after the test run: "continue", "ai_iteration_retry",
// "rollback_retry" or "max_tries_reached".
//   ignore                                   -> "continue" (state not read)
//   no errors and the run completed          -> "continue"
//   ai_iteration_retry_count < 5             -> "ai_iteration_retry"
//   else rollback_retry_count < 2            -> "rollback_retry"
//   else                                     -> "max_tries_reached"
// With the counter nodes (one more AI iteration before each AI retry; one
// more rollback and the AI count back to 0 before each rollback) a task
// whose runs all fail gets 5 AI retries, a rollback, 5, a rollback, 5, and
// then "max_tries_reached".
StateRouter<state::RunTestCasesState> check_test_cases_run_errors_with_retry_strategy(bool ignore);

// The router after the pull request: graph::END for a documentation task,
// "access_new_feature" when the task allows HTTPS, else "stop_app" (also
// without a task).
std::string should_stop_app(const state::FixIssueGraphState& state);

}  // namespace rirorer::workflow
