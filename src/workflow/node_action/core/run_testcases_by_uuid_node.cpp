/*
 * Runs the test cases in two nested loops: each trigger runs the tool and then polls the service
 * by the branch label, and judge turns the last status into the state update. The flag handed up
 * with the status changes its meaning on the way: from the poll it asks for another trigger, from
 * run_test_case it means anything but a clean pass. An exception in the trigger loop uses up one
 * attempt; only the one on the last attempt reaches invoke, where the ignore flag decides whether
 * it leaves the node.
 */
#include "workflow/node_action/core/run_testcases_by_uuid_node.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "data/rirorer_task.hpp"
#include "services/quorvelta/api/quorvelta_api_service.hpp"
#include "services/quorvelta/cli/quorvelta_cli_service.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/hash_generator.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/exit_request.hpp"
#include "workflow/node_action/core/retry_context_box.hpp"
#include "workflow/state/failure_markers.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.core.run_testcases_by_uuid_node">
    run_testcases_by_uuid_node_logger{};

// The status word as the messages show it; an absent one reads "None".
std::string status_word(const data::StatusResponse& status) { return status.status.value_or("None"); }

// An absent status equals none of the words, so it is neither final nor a reason for a new
// trigger, and polling goes on.
bool is_final(const data::StatusResponse& status) {
  return status.status == SUCCESS_TEST_RUN_STATUS || status.status == FAILED_TEST_RUN_STATUS;
}

bool asks_for_new_trigger(const data::StatusResponse& status) {
  return status.status == NEW_TEST_RUN_STATUS || status.status == CANCELLED_TEST_RUN_STATUS;
}

bool has_errors(const data::StatusResponse& status) { return status.errors && !status.errors->empty(); }

void pause(core::Sleeper& sleeper, int seconds) { sleeper.sleep(core::Seconds(seconds)); }

}  // namespace

namespace detail {

// The result holds copies of the matching errors; an empty list of test cases keeps none.
std::vector<data::Error> filter_errors_by_test_case_uuid(const std::optional<std::vector<data::Error>>& errors,
                                                         const std::vector<std::string>& test_cases_uuid) {
  std::vector<data::Error> kept;
  if (!errors) return kept;
  for (const auto& error : *errors) {
    if (!error.affectedTestCases) continue;
    for (const auto& affected : *error.affectedTestCases) {
      if (affected.uuid && std::find(test_cases_uuid.begin(), test_cases_uuid.end(), *affected.uuid) !=
                               test_cases_uuid.end()) {
        // Leaving the inner loop at the first match keeps an error that affects two of the wanted
        // test cases from being added twice.
        kept.push_back(error);
        break;
      }
    }
  }
  return kept;
}

}  // namespace detail

// The registry is held by reference, so it must outlive the node, whereas the services and the
// sleeper are shared.
RunTestCasesByUuidNode::RunTestCasesByUuidNode(
    std::shared_ptr<services::quorvelta::QuorveltaApiService> quorvelta_api_service,
    std::shared_ptr<services::quorvelta::QuorveltaCliService> quorvelta_cli_service,
    bool ignore_check_test_cases_run_errors,
    std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
    std::shared_ptr<core::Sleeper> sleeper, const ProcessRegistry& registry)
    : quorvelta_api_service(std::move(quorvelta_api_service)),
      quorvelta_cli_service(std::move(quorvelta_cli_service)),
      ignore_check_test_cases_run_errors(ignore_check_test_cases_run_errors),
      customer_projects_manager(std::move(customer_projects_manager)),
      sleeper_(std::move(sleeper)),
      registry_(registry) {}

FixTaskState RunTestCasesByUuidNode::invoke(const FixTaskState& state, const graph::RunConfig&) {
  auto& log = run_testcases_by_uuid_node_logger();
  log.debug("Node Action: ---RUNNING TESTCASES BY UUID---");
  detail::log_retry_context(
      log, "Test cases run",
      {{"Test Cases Run attempt: ", std::to_string(state.ai_iteration_retry_count.value_or(0) + 1)},
       {"Total rollbacks so far: ", std::to_string(state.rollback_retry_count.value_or(0))}});
  if (!state.test_cases_uuid) throw core::KeyError("'test_cases_uuid'");
  // The key can be present and still hold nothing, so both levels are tested before the double
  // dereference below.
  if (!state.rirorer_task || !*state.rirorer_task) throw core::KeyError("'rirorer_task'");
  const std::vector<std::string>& test_cases_uuid = *state.test_cases_uuid;
  const std::vector<data::StoredValue> stored_values = data::get_stored_values(**state.rirorer_task);
  const std::string url = customer_projects_manager->get_entry_point().value_or("None");
  log.debug_ui("Test cases target entry point: {}", url);

  try {
    const auto [status, should_retry] = run_test_case(test_cases_uuid, url, stored_values);
    log.debug_ui("Test case execution completed. View results at: {}", status.detailsUrl.value_or("None"));
    return judge(status, should_retry, test_cases_uuid);
  } catch (const std::exception& error) {
    // ExitRequest (a signal during a pause) is no std::exception and passes.
    log.error_ui("Node Action: Exception during test case execution: {}", error.what());
    // The bare throw passes on the same exception object, with its type and any nested cause.
    if (!ignore_check_test_cases_run_errors) throw;
    log.info("Ignoring error");
    FixTaskState update;
    update.test_cases_run_errors = std::vector<data::Error>{};
    update.test_cases_run_details_url = "";
    return update;
  }
}

// The order of the tests carries the logic: the ignore flag first, then a missing final status,
// then a failure without errors. What is left is a clean pass or a final status with errors. For
// example, "Failed" with three errors, one of which affects a wanted test case, passes all three
// tests when the flag is off and returns that one error without a marker.
FixTaskState RunTestCasesByUuidNode::judge(const data::StatusResponse& status, bool should_retry,
                                           const std::vector<std::string>& test_cases_uuid) const {
  FixTaskState result;
  result.test_cases_run_errors = std::vector<data::Error>{};
  result.test_cases_run_details_url = status.detailsUrl;
  // Taken from the status word and not from should_retry, because "Finished" with errors sets
  // should_retry and is complete all the same.
  result.test_cases_run_not_completed = !is_final(status);
  if (should_retry && ignore_check_test_cases_run_errors) {
    run_testcases_by_uuid_node_logger().info("Ignoring test case execution status: {}", status_word(status));
    result.test_cases_run_not_completed = false;
    return result;
  }
  // Captures result by reference, so the marker is added to the fields as they stand when the
  // lambda is called.
  const auto marked = [&result](std::string reason) {
    return state::reduce_failure_marker(
        result, {.node_name = std::string(RUN_TEST_CASES_NODE_NAME), .failed = true, .reason = std::move(reason)});
  };
  if (*result.test_cases_run_not_completed) {
    return marked(fmt::format("Test case execution did not reach a final status ({}/{}) after {} trigger attempts. "
                              "Last status: {}.",
                              SUCCESS_TEST_RUN_STATUS, FAILED_TEST_RUN_STATUS, TRIGGER_RETRY_MAX_ATTEMPTS,
                              status_word(status)));
  }
  // The status is final here, and "Finished" without errors comes with should_retry false, so this
  // branch is left to "Failed" without errors.
  if (should_retry && !has_errors(status)) {
    return marked(fmt::format("Test case execution ended with status '{}' but did not include test case errors.",
                              status_word(status)));
  }
  result.test_cases_run_errors = detail::filter_errors_by_test_case_uuid(status.errors, test_cases_uuid);
  return result;
}

std::pair<data::StatusResponse, bool> RunTestCasesByUuidNode::run_test_case(
    const std::vector<std::string>& test_cases_uuid, const std::string& url,
    const std::vector<data::StoredValue>& stored_values) {
  // The trigger loop returns or throws on its last attempt, so the optional is filled as long as
  // TRIGGER_RETRY_MAX_ATTEMPTS is at least 1.
  data::StatusResponse status = trigger_retest_and_get_status(test_cases_uuid, url, stored_values).value();
  if (!has_errors(status) && status.status == SUCCESS_TEST_RUN_STATUS) {
    run_testcases_by_uuid_node_logger().debug_ui("Test cases passed successfully.");
    return {std::move(status), false};
  }
  return {std::move(status), true};
}

// If no status ever becomes final or asks for a new trigger, the pauses alone take 3 rounds of 570
// seconds plus 2 waits of 30 seconds between triggers, 1770 seconds in all.
std::optional<data::StatusResponse> RunTestCasesByUuidNode::trigger_retest_and_get_status(
    const std::vector<std::string>& test_cases_uuid, const std::string& url,
    const std::vector<data::StoredValue>& stored_values) {
  auto& log = run_testcases_by_uuid_node_logger();
  // One pair of labels for every trigger of this invocation, so that every
  // poll asks about the runs of this invocation only.
  const std::string branch = "RIRORER_BRANCH_" + utils::generate_unique_uuid();
  const std::string commit = "RIRORER_COMMIT_" + utils::generate_unique_uuid();
  log.debug_ui("Triggering retest branch: {}.... commit: {}. Test cases: {}, url: {}. Stored values: {}", branch,
               commit, core::py_repr(core::Json(test_cases_uuid)), url, stored_values.size());
  for (int attempt = 0; attempt < TRIGGER_RETRY_MAX_ATTEMPTS; ++attempt) {
    log.debug_ui("Test case trigger attempt {}/{}", attempt + 1, TRIGGER_RETRY_MAX_ATTEMPTS);
    const bool last = attempt == TRIGGER_RETRY_MAX_ATTEMPTS - 1;
    try {
      // A true result is only logged; the polled status decides the outcome, so polling follows
      // either way.
      if (quorvelta_cli_service->retest_test_cases_by_uuid(url, test_cases_uuid, branch, commit, stored_values))
        log.warn_ui("Error detected during test case execution.");
      auto [status, should_retry_trigger] = poll_status_until_final_or_trigger_retry(branch);
      // On the last attempt a status that is not final is handed back as well, and judge reports
      // it.
      if (!should_retry_trigger || last) return std::move(status);
      // A stop ends the tool's run; no retry follows it, so none is announced.
      leave_if_exit_requested(registry_);
      // The message names the coming attempt, and attempt counts from 0, so after the first
      // trigger it reads 2/3.
      log.warn_ui(
          "Status is {}, which is not a final status ({}/{}). Retrying test case trigger attempt {}/{} after {} "
          "seconds...",
          status_word(status), SUCCESS_TEST_RUN_STATUS, FAILED_TEST_RUN_STATUS, attempt + 2,
          TRIGGER_RETRY_MAX_ATTEMPTS, STATUS_POLL_INTERVAL_SECONDS);
      pause(*sleeper_, STATUS_POLL_INTERVAL_SECONDS);
    } catch (const std::exception& error) {
      // A failed status request also lands here, since the poll loop catches nothing, and so it
      // costs a whole trigger attempt and not just one poll.
      log.error_ui("Attempt {} failed: {}", attempt + 1, error.what());
      if (last) {
        // The new error carries the attempt count and the last message, and keeps the caught
        // exception nested inside it.
        std::throw_with_nested(core::Error(fmt::format("Failed to trigger retest and get status after {} attempts. "
                                                       "Last error: {}",
                                                       TRIGGER_RETRY_MAX_ATTEMPTS, error.what())));
      }
      pause(*sleeper_, TRIGGER_FAILURE_PAUSE_SECONDS);
      log.debug_ui("Retrying...");
    }
  }
  return std::nullopt;
}

// The first poll goes out at once and pauses fall only between polls, so 20 polls take 19 pauses
// of 30 seconds, 570 seconds.
std::pair<data::StatusResponse, bool> RunTestCasesByUuidNode::poll_status_until_final_or_trigger_retry(
    const std::string& branch) {
  auto& log = run_testcases_by_uuid_node_logger();
  data::StatusResponse status;
  for (int attempt = 0; attempt < STATUS_POLL_MAX_ATTEMPTS; ++attempt) {
    log.debug_ui("Collecting status...");
    status = quorvelta_api_service->get_status(branch);
    log.debug_ui("Status: {}", data::repr(status));
    if (is_final(status)) return {std::move(status), false};
    if (asks_for_new_trigger(status)) return {std::move(status), true};
    // Tested before the pause, so that the last poll is not followed by a useless wait.
    if (attempt == STATUS_POLL_MAX_ATTEMPTS - 1) {
      log.warn_ui("Status remained {} after {} checks. Retrying test case trigger.", status_word(status),
                  STATUS_POLL_MAX_ATTEMPTS);
      return {std::move(status), true};
    }
    log.debug_ui("Status is {}, polling again after {} seconds...", status_word(status), STATUS_POLL_INTERVAL_SECONDS);
    pause(*sleeper_, STATUS_POLL_INTERVAL_SECONDS);
  }
  return {std::move(status), true};
}

}  // namespace rirorer::workflow::node_action
