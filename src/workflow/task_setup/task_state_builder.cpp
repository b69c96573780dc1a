/*
 * Computes the starting state of a task's graph from the task record and, on a follow-up, a few
 * values of the previous state. build_task_state first refuses a pull request task without pull
 * requests, then picks the error and test cases to fix, the pull requests and the init mode, and
 * only at the end fills the state. The helpers above it each derive one of these values and share
 * nothing but the logger. What counts as a follow-up is decided in one place, is_given.
 */
#include "workflow/task_setup/task_state_builder.hpp"

#include <set>
#include <tuple>

#include "data/record_text.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "services/git/hosting/provider_description.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/test_error_validation.hpp"

namespace rirorer::workflow::task_setup {
namespace {

using state::FixIssueGraphState;
using state::PelverinInitMode;
using state::RepoPullRequestDict;

constexpr logging::FileLogger<"rirorer.workflow.task_setup.task_state_builder"> task_state_builder_logger{};

using core::has_text;

// A previous state counts only when it holds at least one key.
bool is_given(const std::optional<FixIssueGraphState>& last_task_state) {
  // A state object without keys is treated like no state at all, so passing a default-constructed
  // one still gives the values of a first run.
  return last_task_state && !graph::keys_present(*last_task_state).empty();
}

std::string issue_description(const data::RirorerTask& task, const std::optional<data::Error>& test_case_error,
                              const std::string& user_inputs) {
  // The error takes precedence over the task type: a pull request task that carries an error gets
  // the failing-test text at the end, not the review text.
  if (!test_case_error) {
    if (task.type == data::RirorerTaskType::PULL_REQUEST)
      return "A Pull Request has been created and needs review. Please examine all review comments and implement "
             "the necessary code changes to address them. The functionality description for the pull request is: "
             "<description>" +
             user_inputs + "</description>.";
    task_state_builder_logger().debug_ui("No test case error provided to build task state");
    return "The description that explains the issue is: <description>" + user_inputs + "</description>.";
  }
  // An error record without a text still takes this branch and leaves the error element empty.
  return "The test case is failing with the following error: <error>" + test_case_error->error.value_or("") +
         "</error>. Also, the description that explains the issue is: <description>" + user_inputs +
         "</description>. Make sure that the error test case is passing.";
}

PelverinInitMode pelverin_init_mode(const std::optional<FixIssueGraphState>& last_task_state) {
  // The mode falls back twice: once when there is no usable previous state, and once when that
  // state has keys but not this one. Both end in a forced reinitialisation.
  if (is_given(last_task_state))
    return last_task_state->pelverin_init_mode.value_or(PelverinInitMode::FORCE_REINITIALIZE);
  return PelverinInitMode::FORCE_REINITIALIZE;
}

// (test_cases_uuid, main_test_cases_to_be_fixed): the task's requested test
// case ids (empty ones dropped, repeats removed, first place kept) and the
// affected test cases of `test_case_error` with one of those ids; without
// requested ids, the first affected test case and its id (when not empty).
std::pair<std::vector<std::string>, std::vector<data::AffectedTestCase>> resolve_test_cases_to_fix(
    const data::RirorerTask& rirorer_task, const data::Error& test_case_error) {
  // The reference below needs something to bind to when the error lists no test cases. A static
  // empty vector outlives the call and spares a copy of the real list.
  static const std::vector<data::AffectedTestCase> none;
  const std::vector<data::AffectedTestCase>& affected =
      test_case_error.affectedTestCases ? *test_case_error.affectedTestCases : none;

  std::vector<std::string> requested;
  if (rirorer_task.testCaseUuids) {
    std::set<std::string> seen;
    // The insert reports whether the id is new, which removes repeats while the vector keeps the
    // order: "b", "", "a", "b" becomes "b", "a".
    for (const std::string& id : *rirorer_task.testCaseUuids)
      if (!id.empty() && seen.insert(id).second) requested.push_back(id);
  }

  std::vector<data::AffectedTestCase> to_fix;
  if (!requested.empty()) {
    const std::set<std::string> wanted(requested.begin(), requested.end());
    // The cases come out in the order of the error's list, and a requested id without a match
    // stays among the ids. Requested "b", "a", "x" against affected "a", "b", "c" returns the ids
    // "b", "a", "x" with the cases "a", "b". The two lists therefore cannot be paired by index.
    for (const data::AffectedTestCase& test_case : affected)
      if (test_case.uuid && wanted.contains(*test_case.uuid)) to_fix.push_back(test_case);
    return {std::move(requested), std::move(to_fix)};
  }
  if (affected.empty()) return {};
  const data::AffectedTestCase& first = affected.front();
  std::vector<std::string> ids;
  // A first test case without an id is still returned as the one to fix, but the id list beside it
  // is then empty.
  if (has_text(first.uuid)) ids.push_back(*first.uuid);
  return {std::move(ids), {first}};
}

// Outside iteration mode: `test_case_error` restricted to the affected test
// cases whose id is among `main_test_cases`'s, as a list of one new error; an
// empty list when there is no error or nothing remains.
std::vector<data::Error> build_filtered_run_errors(const std::optional<data::Error>& test_case_error,
                                                    const std::vector<data::AffectedTestCase>& main_test_cases) {
  if (!test_case_error) return {};
  std::set<std::string> wanted;
  // Matching goes by id only. When the main test case was the fallback choice and has no id, this
  // set stays empty, nothing is retained, and the result is an empty list although there is an
  // error.
  for (const data::AffectedTestCase& test_case : main_test_cases)
    if (has_text(test_case.uuid)) wanted.insert(*test_case.uuid);
  std::vector<data::AffectedTestCase> retained;
  if (test_case_error->affectedTestCases)
    for (const data::AffectedTestCase& test_case : *test_case_error->affectedTestCases)
      if (test_case.uuid && wanted.contains(*test_case.uuid)) retained.push_back(test_case);
  if (retained.empty()) return {};
  // Only the test cases are narrowed. The occurrences and affected runs are copied from the whole
  // error and are not recounted for the cases that remain.
  return {data::Error{.category = test_case_error->category,
                      .error = test_case_error->error,
                      .occurrences = test_case_error->occurrences,
                      .severity = test_case_error->severity,
                      .affectedRunUuids = test_case_error->affectedRunUuids,
                      .affectedTestCases = std::move(retained),
                      .jiraIssueUrl = test_case_error->jiraIssueUrl}};
}

// Per repository the pull request being iterated on: empty outside iteration
// mode; the previous state's value on a follow-up; else built from the task's
// pull requests (URL, title and the number in the URL).
RepoPullRequestDict build_repos_pull_request_for_iteration_mode(
    const data::RirorerTask& rirorer_task, const std::optional<FixIssueGraphState>& last_task_state) {
  auto& log = task_state_builder_logger();
  if (!rirorer_task.is_iteration_mode()) return {};
  // A follow-up does not look at the task's pull requests at all: if the previous state lacks this
  // key, the result is empty and is not rebuilt from the task.
  if (is_given(last_task_state)) {
    log.debug_ui("Restoring repos pull request state from last task state");
    RepoPullRequestDict restored = last_task_state->repos_pull_request.value_or(RepoPullRequestDict());
    log.debug_ui("Restored repos pull request: {}", data::repr(restored));
    return restored;
  }
  if (!rirorer_task.has_pull_requests()) {
    log.debug_ui("No pull requests found in rirorer task, skipping repos pull request building");
    return {};
  }
  log.debug_ui("Building repos pull request state from rirorer task result");
  RepoPullRequestDict repos;
  // The result and its list are dereferenced without a test here; the has_pull_requests check
  // above is what guards them.
  for (const data::PullRequest& pull_request : *rirorer_task.result->pullRequests) {
    // The dictionary is keyed by repository name, so an entry without a name cannot be stored, and
    // one without a URL has no pull request to point to.
    if (!has_text(pull_request.url) || !has_text(pull_request.repo_name)) continue;
    const std::string& url = *pull_request.url;
    const std::string& repo_name = *pull_request.repo_name;
    const std::optional<std::int64_t> number = services::git::extract_pr_number(url);
    log.debug_ui("PR URL for {}: {}, title: {}", repo_name, url, pull_request.title.value_or("None"));
    // This condition governs the log line alone. The entry is stored even when no number could be
    // read from the URL, and its pr_number is then absent.
    if (number && *number != 0) log.debug_ui("Extracted PR number for {}: {}", repo_name, *number);
    repos.set(repo_name, data::RepoPullRequestState(
                             {.pr_url = url, .pr_title = pull_request.title, .pr_number = number}));
  }
  return repos;
}

}  // namespace

FixIssueGraphState build_task_state(const std::shared_ptr<const data::RirorerTask>& rirorer_task,
                                    const std::optional<FixIssueGraphState>& last_task_state) {
  auto& log = task_state_builder_logger();
  const data::RirorerTask& task = *rirorer_task;

  // This runs before the previous state is consulted, so a follow-up is refused as well when the
  // task itself has no pull requests, even if the previous state could have supplied them.
  if (task.type == data::RirorerTaskType::PULL_REQUEST && !task.has_pull_requests()) {
    log.warn_ui("{}", PULL_REQUEST_WITHOUT_PULL_REQUESTS_MESSAGE);
    throw core::InvalidValueError(PULL_REQUEST_WITHOUT_PULL_REQUESTS_MESSAGE);
  }

  std::optional<data::Error> test_case_error;
  std::vector<std::string> test_cases_uuid;
  std::vector<data::AffectedTestCase> main_test_cases_to_be_fixed;
  if (workflow::has_error_information(task)) {
    // Only the first of the task's errors is used. The access relies on has_error_information
    // having established that the list exists and is not empty. Without an error, the ids and test
    // cases stay empty, even if the task requests ids.
    test_case_error = task.errors->front();
    std::tie(test_cases_uuid, main_test_cases_to_be_fixed) = resolve_test_cases_to_fix(task, *test_case_error);
  }

  std::string user_inputs;
  std::optional<data::TicketInput> ticket;
  if (task.userInputs) {
    if (has_text(task.userInputs->additionalContext)) user_inputs = *task.userInputs->additionalContext;
    ticket = task.userInputs->ticket;
  }

  RepoPullRequestDict repos_pull_request = build_repos_pull_request_for_iteration_mode(task, last_task_state);
  log.debug_ui("Built repos_pull_request state: {}", data::repr(repos_pull_request));

  const PelverinInitMode init_mode = pelverin_init_mode(last_task_state);
  log.debug_ui("Pelverin init mode set to: PelverinInitMode.{}", core::enum_name(init_mode));

  std::vector<data::Error> test_cases_run_errors;
  // In iteration mode the list stays empty, so a run on an existing pull request does not start
  // with the task's error recorded as a failed test run. The empty list is still assigned below,
  // which makes the key present.
  if (!task.is_iteration_mode()) test_cases_run_errors = build_filtered_run_errors(test_case_error, main_test_cases_to_be_fixed);

  // The text has to be composed before the state is filled, because the error and the user inputs
  // it reads are moved from there.
  std::string description = issue_description(task, test_case_error, user_inputs);

  FixIssueGraphState state;
  state.rirorer_task = rirorer_task;
  state.test_case_error = std::move(test_case_error);
  state.test_cases_run_errors = std::move(test_cases_run_errors);
  state.user_inputs = std::move(user_inputs);
  state.test_cases_uuid = std::move(test_cases_uuid);
  state.issue_description = std::move(description);
  // A task without an id gives an empty issue_id, not an absent key.
  state.issue_id = task.id.value_or("");
  state.main_test_cases_to_be_fixed = std::move(main_test_cases_to_be_fixed);
  state.repos_pull_request = std::move(repos_pull_request);
  state.ticket = std::move(ticket);
  state.pelverin_init_mode = init_mode;
  state.code_validation_strategy = task.codeValidationStrategy;
  return state;
}

}  // namespace rirorer::workflow::task_setup
