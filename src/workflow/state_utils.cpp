/*
 * Decides where the graph goes next by reading the state and returning a route name as text.
 * Absent keys fall back to a default, so a router can run on a state that is only partly filled.
 * The routers change nothing in the state: the retry counters they compare are advanced elsewhere,
 * and their only side effect is logging.
 */
#include "workflow/state_utils.hpp"

#include <vector>

#include "data/record_text.hpp"
#include "data/rirorer_task_type.hpp"
#include "support/graph/topology.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::workflow {

namespace {

// Rollbacks granted before the test-run router gives up.
constexpr int kRollbackMaxRetries = 2;

constexpr logging::FileLogger<"rirorer.workflow.state_utils"> state_utils_logger{};

// Takes a pointer so that both state shapes can share it: null stands for "no list held" and gives
// the same answer as an empty list.
bool errors_present(const std::vector<data::Error>* errors) {
  if (!errors || errors->empty()) {
    state_utils_logger().debug("No test cases run errors");
    return false;
  }
  state_utils_logger().debug("Test cases run errors found: {}", data::repr(*errors));
  return true;
}

}  // namespace

// A null task and an unset flag both read as false.
bool has_allow_https(const data::RirorerTask* task) { return task && task->allowHttps.value_or(false); }

bool has_allow_https(const state::RirorerTaskPtr& task) { return has_allow_https(task.get()); }

std::string check_perform_git_bisect(const state::FixIssueGraphState& state) {
  return state.perform_git_bisect.value_or(false) ? "bisect" : "end";
}

StateRouter<state::FixIssueGraphState> check_if_git_bisect_continues() {
  return [](const state::FixIssueGraphState& state) { return check_perform_git_bisect(state); };
}

bool has_test_case_run_errors(const state::FixIssueGraphState& state) {
  return errors_present(state.test_cases_run_errors ? &*state.test_cases_run_errors : nullptr);
}

bool has_test_case_run_errors(const state::GitPRState& state) {
  // The key is doubly optional here, so it may be absent or present but null; both levels must be
  // engaged before the double dereference below.
  const bool held = state.test_cases_run_errors && *state.test_cases_run_errors;
  return errors_present(held ? &**state.test_cases_run_errors : nullptr);
}

StateRouter<state::RunTestCasesState> check_test_cases_run_errors_with_retry_strategy(bool ignore) {
  // Captures the flag by value because the returned router outlives this call.
  return [ignore](const state::RunTestCasesState& state) -> std::string {
    // Comes before any look at the state, so even a run that did not complete continues when
    // errors are ignored.
    if (ignore) {
      state_utils_logger().debug("Ignoring test cases run errors");
      return "continue";
    }
    const bool not_completed = state.test_cases_run_not_completed.value_or(false);
    const bool errors = state.test_cases_run_errors && !state.test_cases_run_errors->empty();
    // An empty error list is not enough to continue: a run that reached no final status may have
    // none and still takes the retry path.
    if (!errors && !not_completed) {
      state_utils_logger().debug("No test cases run errors");
      return "continue";
    }
    if (not_completed)
      state_utils_logger().debug("Test case run did not complete after trigger retries");
    else
      state_utils_logger().debug("Test cases run errors found");
    const int ai_iterations = state.ai_iteration_retry_count.value_or(0);
    const int rollbacks = state.rollback_retry_count.value_or(0);
    // AI iterations are used up before a rollback is considered. Since a rollback sets their count
    // back to 0, each one opens a fresh round of iterations.
    if (ai_iterations < AI_ITERATION_MAX_RETRIES) {
      state_utils_logger().debug("AI iteration retry count: {}", ai_iterations);
      return "ai_iteration_retry";
    }
    // With a limit of 2, counts 0 and 1 grant another rollback and count 2 falls through to giving
    // up.
    if (rollbacks < kRollbackMaxRetries) {
      state_utils_logger().debug("Rollback retry count: {}", rollbacks);
      return "rollback_retry";
    }
    state_utils_logger().debug("Max retries reached for test cases run errors");
    return "max_tries_reached";
  };
}

std::string should_stop_app(const state::FixIssueGraphState& state) {
  // Folds an absent key and a null pointer into one null, which ends at "stop_app".
  const data::RirorerTask* task = state.rirorer_task ? state.rirorer_task->get() : nullptr;
  // Tested before the HTTPS flag, so a documentation task ends here even with allowHttps set.
  if (task && task->type == data::RirorerTaskType::DOCUMENTATION) {
    state_utils_logger().info("Skipping app stop since this is a documentation task.");
    return graph::END;
  }
  if (has_allow_https(task)) {
    state_utils_logger().info("allowHttps is set. Routing to access_new_feature instead of stopping the app.");
    return "access_new_feature";
  }
  return "stop_app";
}

}  // namespace rirorer::workflow
