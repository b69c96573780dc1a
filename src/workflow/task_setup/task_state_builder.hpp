#pragma once
// The state a task's graph starts from, built from the task record (and, for
// a follow-up, the final state of the previous run of the same task).
//
//   FixIssueGraphState initial = build_task_state(task);             // a first run
//   FixIssueGraphState next = build_task_state(task, last_state);    // a follow-up
//
// Exactly twelve keys are present, in this order: rirorer_task,
// test_case_error, test_cases_run_errors, user_inputs, test_cases_uuid,
// issue_description, issue_id, main_test_cases_to_be_fixed,
// repos_pull_request, ticket, pelverin_init_mode, code_validation_strategy.
// Only pelverin_init_mode (whenever a non-empty previous state is given) and
// repos_pull_request (in iteration mode) pass from the previous state; every
// other key comes from the task as it is now. Reads no file and no network.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/affected_testcase.hpp"
#include "data/rirorer_task.hpp"
#include "data/test_error.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"

namespace rirorer::workflow::task_setup {

inline constexpr const char* PULL_REQUEST_WITHOUT_PULL_REQUESTS_MESSAGE =
    "This is a pull request task, but no pull requests found in rirorer task, stopping execution";

// A PULL_REQUEST task without a pull request that has a URL is refused
// (WARN_UI line and core::InvalidValueError with the text above); every other
// task yields a state.
state::FixIssueGraphState build_task_state(
    const std::shared_ptr<const data::RirorerTask>& rirorer_task,
    const std::optional<state::FixIssueGraphState>& last_task_state = std::nullopt);

}  // namespace rirorer::workflow::task_setup
