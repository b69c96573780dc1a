#pragma once
// Runs the task's test cases against the started application through the
// platform's test-running tool, polls the run's status until it is final,
// triggers the run again a bounded number of times when it is not, and
// writes the outcome for the test-run router.
//
// One invocation makes two run labels once ("RIRORER_BRANCH_" and
// "RIRORER_COMMIT_", each followed by 8 hex digits) and runs the tool at
// most TRIGGER_RETRY_MAX_ATTEMPTS times with them; after each run it polls
// at most STATUS_POLL_MAX_ATTEMPTS times. "New" and "Canceled" end the polls
// and ask for a new trigger; "Finished" and "Failed" are final. Every pause
// (STATUS_POLL_INTERVAL_SECONDS between polls and before a new trigger, 2 s
// after a failed trigger attempt) goes through the sleeper it is given;
// production gives one that a signal cuts short (ExitRequestSleeper), and
// the ExitRequest it throws leaves the node. A stop that ends the tool's run
// leaves before a new trigger is announced (leave_if_exit_requested on the
// registry it is given).
//
//   outcome                                   | test_cases_run_errors | _details_url | _not_completed | failure_state
//   ------------------------------------------|-----------------------|--------------|----------------|------------------------
//   "Finished", no errors                     | []                    | detailsUrl   | false          | -
//   final status with errors                  | errors of the task's  | detailsUrl   | false          | -
//                                             | test cases (may be [])|              |                |
//   "Failed" without errors                   | []                    | detailsUrl   | false          | marker naming the status
//   no final status after the last trigger    | []                    | detailsUrl   | true           | marker naming the last status
//                                             |                       |              |                |   and the attempts
//   either failure, ignore flag               | []                    | detailsUrl   | false          | -
//   exception, ignore flag                    | []                    | ""           | -              | -
//   exception, no ignore flag                 | the exception leaves the node
//
// A missing test_cases_uuid or rirorer_task, or a failing entry-point
// lookup, leaves the node before the guarded run whatever the flag.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/stored_value.hpp"
#include "data/status_response.hpp"
#include "support/core/clock.hpp"
#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"

namespace rirorer::services::quorvelta {
class QuorveltaApiService;
class QuorveltaCliService;
}  // namespace rirorer::services::quorvelta

namespace rirorer::workflow {
class ProcessRegistry;
}  // namespace rirorer::workflow

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::workflow::node_action {

inline constexpr std::string_view RUN_TEST_CASES_NODE_NAME = "Run Test Cases";
inline constexpr std::string_view SUCCESS_TEST_RUN_STATUS = "Finished";
inline constexpr std::string_view FAILED_TEST_RUN_STATUS = "Failed";
inline constexpr std::string_view CANCELLED_TEST_RUN_STATUS = "Canceled";
inline constexpr std::string_view NEW_TEST_RUN_STATUS = "New";
inline constexpr int TRIGGER_RETRY_MAX_ATTEMPTS = 3;
inline constexpr int STATUS_POLL_INTERVAL_SECONDS = 30;
inline constexpr int STATUS_POLL_MAX_ATTEMPTS = 20;
// The pause after a trigger attempt that raised.
inline constexpr int TRIGGER_FAILURE_PAUSE_SECONDS = 2;

class RunTestCasesByUuidNode final : public BaseNodeAction<FixTaskState> {
 public:
  RunTestCasesByUuidNode(std::shared_ptr<services::quorvelta::QuorveltaApiService> quorvelta_api_service,
                         std::shared_ptr<services::quorvelta::QuorveltaCliService> quorvelta_cli_service,
                         bool ignore_check_test_cases_run_errors,
                         std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager,
                         std::shared_ptr<core::Sleeper> sleeper, const ProcessRegistry& registry);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const std::shared_ptr<services::quorvelta::QuorveltaApiService> quorvelta_api_service;
  const std::shared_ptr<services::quorvelta::QuorveltaCliService> quorvelta_cli_service;
  const bool ignore_check_test_cases_run_errors;
  const std::shared_ptr<customer_project_manager::CustomerProjectsManager> customer_projects_manager;

  // The last status and whether the run needs another look (anything but
  // "Finished" without errors).
  std::pair<data::StatusResponse, bool> run_test_case(const std::vector<std::string>& test_cases_uuid,
                                                      const std::string& url,
                                                      const std::vector<data::StoredValue>& stored_values);
  std::optional<data::StatusResponse> trigger_retest_and_get_status(
      const std::vector<std::string>& test_cases_uuid, const std::string& url,
      const std::vector<data::StoredValue>& stored_values);
  // The status and whether the run is to be triggered again.
  std::pair<data::StatusResponse, bool> poll_status_until_final_or_trigger_retry(const std::string& branch);
  // The update of a run that ended without an exception.
  FixTaskState judge(const data::StatusResponse& status, bool should_retry,
                     const std::vector<std::string>& test_cases_uuid) const;

  std::shared_ptr<core::Sleeper> sleeper_;
  const ProcessRegistry& registry_;
};

namespace detail {
// The errors, in order and each once, that name at least one of the test
// cases; errors without affected test cases are dropped.
std::vector<data::Error> filter_errors_by_test_case_uuid(const std::optional<std::vector<data::Error>>& errors,
                                                         const std::vector<std::string>& test_cases_uuid);
}  // namespace detail

}  // namespace rirorer::workflow::node_action
