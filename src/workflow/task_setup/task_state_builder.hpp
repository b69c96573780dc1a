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

// (test_cases_uuid, main_test_cases_to_be_fixed): the task's requested test
// case ids (empty ones dropped, repeats removed, first place kept) and the
// affected test cases of `test_case_error` with one of those ids; without
// requested ids, the first affected test case and its id (when not empty).
std::pair<std::vector<std::string>, std::vector<data::AffectedTestCase>> _resolve_test_cases_to_fix(
    const data::RirorerTask& rirorer_task, const data::Error& test_case_error);

// Outside iteration mode: `test_case_error` restricted to the affected test
// cases whose id is among `main_test_cases`'s, as a list of one new error; an
// empty list when there is no error or nothing remains.
std::vector<data::Error> _build_filtered_run_errors(const std::optional<data::Error>& test_case_error,
                                                    const std::vector<data::AffectedTestCase>& main_test_cases);

// Per repository the pull request being iterated on: empty outside iteration
// mode; the previous state's value on a follow-up; else built from the task's
// pull requests (URL, title and the number in the URL).
state::RepoPullRequestDict _build_repos_pull_request_for_iteration_mode(
    const data::RirorerTask& rirorer_task,
    const std::optional<state::FixIssueGraphState>& last_task_state = std::nullopt);

}  // namespace rirorer::workflow::task_setup
