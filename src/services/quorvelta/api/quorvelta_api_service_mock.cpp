// The two stand-ins of the platform client: the offline one used by the
// testing command, and the real client with a fixed test-run status.
#include "services/quorvelta/api/quorvelta_api_service_mock.hpp"

#include "support/core/pytext_json.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/log_utils.hpp"

namespace rirorer::services::quorvelta {

namespace {

// Both classes below log under the name quorvelta_api_service, which has no mock suffix, so the
// logger name alone does not show that a line came from here.
constexpr logging::FileLogger<"rirorer.services.quorvelta.quorvelta_api_service"> quorvelta_api_service_mock_logger{};

// A test run that passed, without errors; a new record for every caller.
data::StatusResponse default_mock_status() {
  data::StatusResponse status;
  status.status = "PASS";
  status.detailsUrl = "";
  status.testUrl = "";
  // No overall results at all, while the errors are an empty list: a reader sees a run that has
  // nothing to report rather than a summary with zero counts.
  status.overallResults = std::nullopt;
  status.errors = std::vector<data::Error>{};
  return status;
}


}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid and every caller reads the same object.
const core::Json& mock_json_list() {
  // Json::array gets one element, the object made of the two pairs, so a loop over the list meets
  // one test case and not its two fields. customSteps is a single string whose four steps are
  // parted by newlines.
  static const core::Json list = core::Json::array({core::Json{
      {"description", "Verify country field is required on add new company"},
      {"customSteps", "login\nGo to company list page\nAdd new company\nCheck that country field is required"},
  }});
  return list;
}

// ---- QuorveltaApiServiceMock -------------------------------------------------------------

QuorveltaApiServiceMock::QuorveltaApiServiceMock(std::optional<data::StatusResponse> force_status)
    : force_status_(std::move(force_status)) {}

// Both arguments reach only the log: a generation_count of 5 gives one test case, and so does 0.
std::vector<data::TestCase> QuorveltaApiServiceMock::generate_test_cases_sample(const std::string& description,
                                                                                std::int64_t generation_count) {
  quorvelta_api_service_mock_logger().debug("Mock generating {} test cases for description: {}", generation_count,
                                            description);
  std::vector<data::TestCase> test_cases;
  // The shared JSON is converted again on each call, so a caller may change the returned records
  // without touching those of the next call.
  for (const auto& item : mock_json_list()) test_cases.push_back(data::TestCase::from_dict(item));
  return test_cases;
}

data::StatusResponse QuorveltaApiServiceMock::get_status(const std::string& branchName) {
  quorvelta_api_service_mock_logger().debug("Mock getting status for branch: {}", branchName);
  // The forced status is copied out and stays set, so repeated calls give the same answer whatever
  // the branch name is.
  return force_status_ ? *force_status_ : default_mock_status();
}

// Never empty, so a caller's handling of an unknown id is not exercised through this client;
// ByTaskIdRirorerTaskFetcher, for one, does not reach its not-found error with it.
std::optional<data::RirorerTask> QuorveltaApiServiceMock::get_rirorer_task(const std::string& task_id) {
  quorvelta_api_service_mock_logger().debug("Mock getting rirorer task with ID: {}", task_id);
  data::RirorerTask task;
  task.id = task_id;
  task.testSuiteId = "mock_suite_id";
  // Nothing here records state: the task still reads IN_PROGRESS after finish_rirorer_task,
  // refuse_rirorer_task or update_rirorer_task_status has returned true.
  task.status = "IN_PROGRESS";
  return task;
}

// The four agent values are unnamed because they are neither used nor logged. A
// SelfHostedRirorerTaskFetcher on top of this client stays idle and tries to claim again on its
// next fetch.
std::optional<data::RirorerTask> QuorveltaApiServiceMock::get_next_rirorer_task(const std::optional<std::string>&,
                                                                                const std::optional<std::string>&,
                                                                                const std::optional<std::string>&,
                                                                                const std::optional<std::string>&) {
  quorvelta_api_service_mock_logger().debug("Mock get_next_rirorer_task - returning None (no tasks)");
  return std::nullopt;
}

bool QuorveltaApiServiceMock::mark_in_progress_rirorer_task(const std::string& task_id) {
  quorvelta_api_service_mock_logger().debug("Mock marking rirorer task {} as in progress", task_id);
  return true;
}

// The status text is logged and accepted as it comes, without a check that it names a known
// status.
bool QuorveltaApiServiceMock::update_rirorer_task_status(const std::string& task_id, const std::string& status) {
  quorvelta_api_service_mock_logger().debug("Mock updating rirorer task {} status to {}", task_id, status);
  return true;
}

bool QuorveltaApiServiceMock::finish_rirorer_task(const std::string& task_id,
                                                  const data::FinishRiroRerTaskBody& body) {
  // The body is converted and rendered before debug() is entered, so this work is done on every
  // call, whatever the log level.
  quorvelta_api_service_mock_logger().debug("Mock finishing rirorer task {} with body: {}", task_id,
                                            core::py_repr(body.to_dict()));
  return true;
}

std::optional<std::string> QuorveltaApiServiceMock::create_phase(const std::string& rirorer_task_id,
                                                                 const std::string& name) {
  quorvelta_api_service_mock_logger().debug("Mock creating phase '{}' for task ID {}", name, rirorer_task_id);
  // Every phase gets the same id, so two phases created for one task can be told apart only by the
  // names in the log.
  return "mock_phase_id";
}

// An absent phase or status is accepted too and appears in the log as None; the answer does not
// depend on either.
bool QuorveltaApiServiceMock::update_phase(const std::string& rirorer_task_id,
                                           const std::optional<std::string>& phase_id,
                                           const std::optional<std::string>& status) {
  quorvelta_api_service_mock_logger().debug("Mock updating phase {} for task ID {} with status={}",
                                            phase_id.value_or("None"), rirorer_task_id, status.value_or("None"));
  return true;
}

// The log entries are not looked at, and their number is not logged either; the debug line names
// only the phase and the task.
bool QuorveltaApiServiceMock::update_logs(const std::string& rirorer_task_id,
                                          const std::optional<std::string>& phase_id,
                                          const std::optional<std::vector<PhaseLogEntry>>&) {
  quorvelta_api_service_mock_logger().debug("Mock updating logs for phase {} for task ID {}", phase_id.value_or("None"),
                                            rirorer_task_id);
  return true;
}

// Always finds a run, whatever the step. The UUID is echoed so that the run matches the test case
// asked about, fail_step goes only to the log, and the step number is ignored.
std::optional<data::TestCaseRun> QuorveltaApiServiceMock::find_successful_run_by_uuid_and_step(
    const std::string& test_case_uuid, const std::string& fail_step, std::optional<std::int64_t>) {
  quorvelta_api_service_mock_logger().debug("Mock finding successful run for test case UUID {} and fail step {}",
                                            test_case_uuid, fail_step);
  // Only these two keys are supplied, and the creation time is fixed, so results do not vary with
  // the clock.
  return data::TestCaseRun::from_dict(
      core::Json{{"testCaseUuid", test_case_uuid}, {"createdAt", "2025-07-23T17:10:01.848"}});
}

// Despite the name, no background work is started here: the call writes its line and returns, and
// the request itself is dropped.
void QuorveltaApiServiceMock::log_ai_interaction_async(const std::string& rirorer_task_id,
                                                       const data::RiroRerLogAiInteractionRequest&) {
  quorvelta_api_service_mock_logger().debug("Mock log_ai_interaction_async for task {}", rirorer_task_id);
}

bool QuorveltaApiServiceMock::refuse_rirorer_task(const std::string& task_id, const std::string& refusal_title,
                                                  const std::string& refusal_reason) {
  quorvelta_api_service_mock_logger().debug("Mock refusing rirorer task {} with title {} and reason {}", task_id,
                                            refusal_title, refusal_reason);
  return true;
}

std::optional<std::vector<std::string>> QuorveltaApiServiceMock::enable_https(const std::string& rirorer_task_id,
                                                                              const std::vector<std::string>& ports) {
  quorvelta_api_service_mock_logger().debug("Mock enabling HTTPS for rirorer task {} with ports {}", rirorer_task_id,
                                            core::py_repr(core::Json(ports)));
  // A present but empty list, not std::nullopt: has_value() is true even when ports were asked
  // for, so a caller testing only for presence goes on with no entries.
  return std::vector<std::string>{};
}

// ---- QuorveltaApiServiceMockGetStatus ---------------------------------------------------------

QuorveltaApiServiceMockGetStatus::QuorveltaApiServiceMockGetStatus(std::string rirorer_auth_token,
                                                                   std::string suite_auth_token,
                                                                   std::string suite_id,
                                                                   std::optional<data::StatusResponse> force_status,
                                                                   ApiServiceOptions options)
    : QuorveltaApiServiceImpl(std::move(rirorer_auth_token), std::move(suite_auth_token), std::move(suite_id),
                              std::move(options)),
      force_status_(std::move(force_status)) {}

// The one call this class overrides; the others keep the behaviour of QuorveltaApiServiceImpl,
// which is why the constructor needs real tokens and a suite id.
data::StatusResponse QuorveltaApiServiceMockGetStatus::get_status(const std::string& branchName) {
  quorvelta_api_service_mock_logger().debug("Mock get_status called for branch: {}", branchName);
  // The two cases are kept apart so that the log shows which of them gave the answer; a forced
  // status is logged in full before it is copied out.
  if (force_status_) {
    quorvelta_api_service_mock_logger().debug("Returning forced status: {}", data::repr(*force_status_));
    return *force_status_;
  }
  quorvelta_api_service_mock_logger().debug("Returning default mock status: PASS");
  return default_mock_status();
}

}  // namespace rirorer::services::quorvelta
