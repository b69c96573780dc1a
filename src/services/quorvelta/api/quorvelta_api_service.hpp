#pragma once
// The worker's view of the platform's HTTP API: the interface every part of
// the worker is handed. The real client is QuorveltaApiServiceImpl
// (quorvelta_api_service_impl.hpp), the offline one QuorveltaApiServiceMock
// (quorvelta_api_service_mock.hpp); tests use the shared fake in
// tests/testing/fakes/.
//
//   std::shared_ptr<QuorveltaApiService> api = factory(rirorer_token, suite_token, suite_id);
//   if (auto task = api->get_rirorer_task("42")) ...
//   auto phase = api->create_phase("42", "Start Application");
//   api->update_phase("42", phase, "SUCCESS");
//
// What an operation gives when the platform does not go along:
//   failed status (success is 200; the test-run status: below 400)
//                      logged; false, an empty optional or an empty list
//                      (get_status: core::RuntimeError)
//   transport failure  after the retries: reaches the caller, except in the
//                      phase, phase-log and AI-interaction calls, which log it
//   unreadable reply   a body that is no JSON, or longer than the HTTP
//                      client's bound (http::ResponseTooLarge, never
//                      retried): reaches the caller, the claim's too, except
//                      in those same calls, which log it as a failed request
//   the claim          a transport failure after the retries, or the suite
//                      token refused (401, 403): ClaimFailedError, whose
//                      message names the cause and the fix; an answer that
//                      names no task id: logged, no task
//   a stop             the real client the program builds ends its retries
//                      at the worker's stop, leaving through the exit
//                      request, in every operation but what the stop still
//                      owes (finish, refusal, the phase's lines and status)
//
// Every implementation may be called from several threads at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/finish_rirorer_task_body.hpp"
#include "data/rirorer_log_ai_interaction_request.hpp"
#include "data/rirorer_task.hpp"
#include "data/status_response.hpp"
#include "data/test_case.hpp"
#include "data/test_case_run.hpp"
#include "services/quorvelta/api/phase_log_entry.hpp"
#include "support/core/errors.hpp"

namespace rirorer::services::quorvelta {

// The claim of the next task failed before the platform could answer it, or
// the platform refused the suite token: unlike "no task", nothing will come
// of trying again unchanged.
class ClaimFailedError : public core::Error {
 public:
  using Error::Error;
  const char* kind() const noexcept override { return "ClaimFailedError"; }
};

// The refusal title of a claimed task that could not even be set up: its
// record could not be read, its repositories cannot be laid out, its graph
// cannot be built.
inline constexpr const char* TASK_SETUP_FAILED_TITLE = "Task Setup Failed";

class QuorveltaApiService {
 public:
  virtual ~QuorveltaApiService() = default;

  /// Test cases the platform drafts from a description.
  virtual std::vector<data::TestCase> generate_test_cases_sample(const std::string& description,
                                                                 std::int64_t generation_count) = 0;
  /// The result of the test run on a branch; core::RuntimeError when the
  /// platform answers with 400 or above.
  virtual data::StatusResponse get_status(const std::string& branchName) = 0;
  /// The task with that id, or empty.
  virtual std::optional<data::RirorerTask> get_rirorer_task(const std::string& task_id) = 0;
  /// Claims the next task of the service's test suite, or empty when there
  /// is none; each agent value is sent as its header only when present. An
  /// answer without a task id is no task; a task whose record cannot be read
  /// is refused (TASK_SETUP_FAILED_TITLE, the reading error) and is no task.
  /// ClaimFailedError as said above.
  virtual std::optional<data::RirorerTask> get_next_rirorer_task(const std::optional<std::string>& agent_id,
                                                                 const std::optional<std::string>& agent_ver,
                                                                 const std::optional<std::string>& agent_host,
                                                                 const std::optional<std::string>& agent_ip) = 0;
  /// The claim without any agent header. Implementations re-expose it with
  /// `using QuorveltaApiService::get_next_rirorer_task;`.
  std::optional<data::RirorerTask> get_next_rirorer_task() {
    return get_next_rirorer_task(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }
  /// update_rirorer_task_status(task_id, "IN_PROGRESS"), through the object.
  virtual bool mark_in_progress_rirorer_task(const std::string& task_id) = 0;
  virtual bool update_rirorer_task_status(const std::string& task_id, const std::string& status) = 0;
  virtual bool finish_rirorer_task(const std::string& task_id, const data::FinishRiroRerTaskBody& body) = 0;
  /// The new phase's id, or empty when the phase was not created.
  virtual std::optional<std::string> create_phase(const std::string& rirorer_task_id, const std::string& name) = 0;
  /// `status` must be "SUCCESS", "IN_PROGRESS" or "FAILURE" (else
  /// core::InvalidValueError, nothing sent); an absent or empty status, or
  /// an absent phase id, sends nothing and gives false.
  virtual bool update_phase(const std::string& rirorer_task_id, const std::optional<std::string>& phase_id,
                            const std::optional<std::string>& status) = 0;
  /// An absent or empty list, or an absent phase id, sends nothing and gives false.
  virtual bool update_logs(const std::string& rirorer_task_id, const std::optional<std::string>& phase_id,
                           const std::optional<std::vector<PhaseLogEntry>>& logs) = 0;
  /// The last run of the suite's test case in which the step succeeded. A
  /// step number that is absent or 0 is sent as 0.
  virtual std::optional<data::TestCaseRun> find_successful_run_by_uuid_and_step(
      const std::string& test_case_uuid, const std::string& fail_step, std::optional<std::int64_t> step_number) = 0;
  /// Hands the record to the background sender and returns at once; the
  /// caller never learns the outcome.
  virtual void log_ai_interaction_async(const std::string& rirorer_task_id,
                                        const data::RiroRerLogAiInteractionRequest& request) = 0;
  virtual bool refuse_rirorer_task(const std::string& task_id, const std::string& refusal_title,
                                   const std::string& refusal_reason) = 0;
  /// The HTTPS addresses of the exposed ports, or empty when refused.
  virtual std::optional<std::vector<std::string>> enable_https(const std::string& rirorer_task_id,
                                                               const std::vector<std::string>& ports) = 0;
};

/// Builds a platform service from the code-generation token, the suite token
/// and the test suite id, in this order.
using ApiServiceFactory = std::function<std::shared_ptr<QuorveltaApiService>(
    const std::string& rirorer_auth_token, const std::string& suite_auth_token, const std::string& suite_id)>;

}  // namespace rirorer::services::quorvelta
