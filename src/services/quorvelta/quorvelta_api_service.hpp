#pragma once
// The worker's client of the platform's HTTP API: the interface every part
// of the worker is handed, the real client over HTTP, and two stand-ins.
//
//   auto api = create_quorvelta_api_service(rirorer_token, suite_token, suite_id);
//   if (auto task = api->get_rirorer_task("42")) ...
//   auto phase = api->create_phase("42", "Start Application");
//   api->update_phase("42", phase, "SUCCESS");
//
// Success is the status 200 alone (the test-run status: any status below
// 400). A failed status is logged and gives false, an empty optional or an
// empty list; a transport failure that outlasts the ten attempts of the
// retry reaches the caller, except in the phase, phase-log and AI-interaction
// calls, which log it.
//
// Every operation may be called from several threads at once: the real
// client keeps nothing that changes after construction apart from the
// AI-interaction sender, which has its own lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/finish_rirorer_task_body.hpp"
#include "data/rirorer_log_ai_interaction_request.hpp"
#include "data/rirorer_task.hpp"
#include "data/status_response.hpp"
#include "data/test_case.hpp"
#include "data/test_case_run.hpp"
#include "support/core/clock.hpp"
#include "support/core/json_value.hpp"
#include "support/http/http_client.hpp"

namespace rirorer::services::quorvelta {

class AiInteractionSender;

// One log line of a phase as the platform receives it.
struct PhaseLogEntry {
  std::string message;
  std::optional<std::string> createdAt;  // local time, ISO 8601 without offset; null when unknown

  // {"message": ..., "createdAt": ...}, both keys always.
  core::Json to_dict() const;
  bool operator==(const PhaseLogEntry&) const = default;
};

// The one sample test case of the offline client, in the platform's
// test-case form ("description", "customSteps").
const core::Json& mock_json_list();

// The platform API. Every operation of this base throws
// core::NotImplementedError("This method should be implemented by
// subclasses."); an implementation overrides the ones it offers.
class QuorveltaApiService {
 public:
  virtual ~QuorveltaApiService() = default;

  virtual std::vector<data::TestCase> generate_test_cases_sample(const std::string& description,
                                                                 std::int64_t generation_count);
  // Throws core::RuntimeError when the platform answers with 400 or above.
  virtual data::StatusResponse get_status(const std::string& branchName);
  virtual std::optional<data::RirorerTask> get_rirorer_task(const std::string& task_id);
  // Claims the next task of the service's test suite; each agent value is
  // sent as its header only when present.
  virtual std::optional<data::RirorerTask> get_next_rirorer_task(
      const std::optional<std::string>& agent_id = std::nullopt,
      const std::optional<std::string>& agent_ver = std::nullopt,
      const std::optional<std::string>& agent_host = std::nullopt,
      const std::optional<std::string>& agent_ip = std::nullopt);
  // update_rirorer_task_status(task_id, "IN_PROGRESS"), through the object.
  virtual bool mark_in_progress_rirorer_task(const std::string& task_id);
  virtual bool update_rirorer_task_status(const std::string& task_id, const std::string& status);
  virtual bool finish_rirorer_task(const std::string& task_id, const data::FinishRiroRerTaskBody& body);
  // The new phase's id, or empty when the phase was not created.
  virtual std::optional<std::string> create_phase(const std::string& rirorer_task_id, const std::string& name);
  // `status` must be "SUCCESS", "IN_PROGRESS" or "FAILURE" (else
  // core::InvalidValueError, nothing sent); an absent or empty status, or an
  // absent phase id, sends nothing and gives false.
  virtual bool update_phase(const std::string& rirorer_task_id, const std::optional<std::string>& phase_id,
                            const std::optional<std::string>& status = std::nullopt);
  // An absent or empty list, or an absent phase id, sends nothing and gives false.
  virtual bool update_logs(const std::string& rirorer_task_id, const std::optional<std::string>& phase_id,
                           const std::optional<std::vector<PhaseLogEntry>>& logs = std::nullopt);
  // The last run of the suite's test case in which the step succeeded. A
  // step number that is absent or 0 is sent as 0.
  virtual std::optional<data::TestCaseRun> find_successful_run_by_uuid_and_step(
      const std::string& test_case_uuid, const std::string& fail_step, std::optional<std::int64_t> step_number);
  // Hands the record to the background sender and returns at once; the
  // caller never learns the outcome.
  virtual void log_ai_interaction_async(const std::string& rirorer_task_id,
                                        const data::RiroRerLogAiInteractionRequest& request);
  virtual bool refuse_rirorer_task(const std::string& task_id, const std::string& refusal_title,
                                   const std::string& refusal_reason);
  // The HTTPS addresses of the exposed ports, or empty when refused.
  virtual std::optional<std::vector<std::string>> enable_https(const std::string& rirorer_task_id,
                                                               const std::vector<std::string>& ports);
};

// What the real client is built with besides its tokens. Every member has
// a default for production use; tests inject their own.
struct ApiServiceOptions {
  std::shared_ptr<http::HttpClient> http_client;  // null: a new libcurl client
  // The waits between retries; null: real waits.
  std::shared_ptr<core::Sleeper> sleeper;
  // The time of a phase's first log line; null: the system clock.
  std::shared_ptr<const core::Clock> clock;
  // Base URLs; each one left empty is read from its environment setting
  // (QUORVELTA_BASE_API_ENDPOINT, QUORVELTA_BASE_API_ENDPOINT_2,
  // QUORVELTA_KETTRO_BASE_URL) whenever a request is built.
  std::optional<std::string> base_endpoint_api;    // the test-run status
  std::optional<std::string> base_endpoint_api_2;  // every other operation but the claim
  std::optional<std::string> kettro_base_url;      // the claim
  core::Seconds connect_timeout{30.0};
  core::Seconds read_timeout{60.0};
  // How long the destructor waits for queued AI-interaction records.
  core::Seconds ai_interaction_shutdown_deadline{10.0};
};

// The platform API over HTTP with JSON bodies.
class QuorveltaApiServiceImpl : public QuorveltaApiService {
 public:
  // The named options of one request.
  struct RequestOptions {
    http::Headers headers;
    std::optional<core::Json> json;  // sent as the JSON body when present
    // Connect and read time-outs of each attempt; absent: the client's
    // (30 s and 60 s unless the options say otherwise).
    std::optional<std::pair<core::Seconds, core::Seconds>> timeout;
  };

  // Stores the values and builds the two header sets; checks and sends nothing.
  QuorveltaApiServiceImpl(std::string rirorer_auth_token, std::string suite_auth_token, std::string suite_id,
                          ApiServiceOptions options = {});
  // Waits up to the options' deadline for queued AI-interaction records.
  ~QuorveltaApiServiceImpl() override;
  QuorveltaApiServiceImpl(const QuorveltaApiServiceImpl&) = delete;
  QuorveltaApiServiceImpl& operator=(const QuorveltaApiServiceImpl&) = delete;

  const std::string& rirorer_auth_token() const;
  const std::string& suite_auth_token() const;
  const std::string& suite_id() const;
  // "auth-token" with the token, "Content-Type" and "Accept" with "application/json".
  const http::Headers& suite_auth_headers() const;
  const http::Headers& rirorer_auth_headers() const;

  std::vector<data::TestCase> generate_test_cases_sample(const std::string& description,
                                                         std::int64_t generation_count) override;
  data::StatusResponse get_status(const std::string& branchName) override;
  std::optional<data::RirorerTask> get_rirorer_task(const std::string& task_id) override;
  std::optional<data::RirorerTask> get_next_rirorer_task(
      const std::optional<std::string>& agent_id = std::nullopt,
      const std::optional<std::string>& agent_ver = std::nullopt,
      const std::optional<std::string>& agent_host = std::nullopt,
      const std::optional<std::string>& agent_ip = std::nullopt) override;
  bool mark_in_progress_rirorer_task(const std::string& task_id) override;
  bool update_rirorer_task_status(const std::string& task_id, const std::string& status) override;
  bool finish_rirorer_task(const std::string& task_id, const data::FinishRiroRerTaskBody& body) override;
  std::optional<std::string> create_phase(const std::string& rirorer_task_id, const std::string& name) override;
  bool update_phase(const std::string& rirorer_task_id, const std::optional<std::string>& phase_id,
                    const std::optional<std::string>& status = std::nullopt) override;
  bool update_logs(const std::string& rirorer_task_id, const std::optional<std::string>& phase_id,
                   const std::optional<std::vector<PhaseLogEntry>>& logs = std::nullopt) override;
  std::optional<data::TestCaseRun> find_successful_run_by_uuid_and_step(
      const std::string& test_case_uuid, const std::string& fail_step,
      std::optional<std::int64_t> step_number) override;
  void log_ai_interaction_async(const std::string& rirorer_task_id,
                                const data::RiroRerLogAiInteractionRequest& request) override;
  bool refuse_rirorer_task(const std::string& task_id, const std::string& refusal_title,
                           const std::string& refusal_reason) override;
  std::optional<std::vector<std::string>> enable_https(const std::string& rirorer_task_id,
                                                       const std::vector<std::string>& ports) override;

  // Sends one request, retried on transient statuses and transport failures
  // (ten attempts, waits of 1, 2, 4 ... 60 s), and returns the last answer
  // whatever its status; the last transport failure is rethrown.
  http::Response _make_request(const std::string& method, const std::string& url,
                               const RequestOptions& options = {}) const;
  // Sends one AI-interaction record now, on the calling thread; every
  // failure is logged, none is thrown.
  void _log_ai_interaction(const std::string& rirorer_task_id,
                           const data::RiroRerLogAiInteractionRequest& request) const;

  // Shared with the AI-interaction sender, which may outlive the client.
  struct Transport;

 private:
  std::shared_ptr<const Transport> transport_;
  core::Seconds ai_shutdown_deadline_;
  std::mutex sender_mutex_;
  std::unique_ptr<AiInteractionSender> sender_;  // started on the first record
};

// The offline client: sends nothing, writes one debug line per call and
// answers with fixed values.
class QuorveltaApiServiceMock : public QuorveltaApiService {
 public:
  explicit QuorveltaApiServiceMock(std::optional<data::StatusResponse> force_status = std::nullopt);

  const std::optional<data::StatusResponse>& force_status() const { return force_status_; }

  std::vector<data::TestCase> generate_test_cases_sample(const std::string& description,
                                                         std::int64_t generation_count) override;
  data::StatusResponse get_status(const std::string& branchName) override;
  std::optional<data::RirorerTask> get_rirorer_task(const std::string& task_id) override;
  std::optional<data::RirorerTask> get_next_rirorer_task(
      const std::optional<std::string>& agent_id = std::nullopt,
      const std::optional<std::string>& agent_ver = std::nullopt,
      const std::optional<std::string>& agent_host = std::nullopt,
      const std::optional<std::string>& agent_ip = std::nullopt) override;
  bool mark_in_progress_rirorer_task(const std::string& task_id) override;
  bool update_rirorer_task_status(const std::string& task_id, const std::string& status) override;
  bool finish_rirorer_task(const std::string& task_id, const data::FinishRiroRerTaskBody& body) override;
  std::optional<std::string> create_phase(const std::string& rirorer_task_id, const std::string& name) override;
  bool update_phase(const std::string& rirorer_task_id, const std::optional<std::string>& phase_id,
                    const std::optional<std::string>& status = std::nullopt) override;
  bool update_logs(const std::string& rirorer_task_id, const std::optional<std::string>& phase_id,
                   const std::optional<std::vector<PhaseLogEntry>>& logs = std::nullopt) override;
  std::optional<data::TestCaseRun> find_successful_run_by_uuid_and_step(
      const std::string& test_case_uuid, const std::string& fail_step,
      std::optional<std::int64_t> step_number) override;
  void log_ai_interaction_async(const std::string& rirorer_task_id,
                                const data::RiroRerLogAiInteractionRequest& request) override;
  bool refuse_rirorer_task(const std::string& task_id, const std::string& refusal_title,
                           const std::string& refusal_reason) override;
  std::optional<std::vector<std::string>> enable_https(const std::string& rirorer_task_id,
                                                       const std::vector<std::string>& ports) override;

 private:
  std::optional<data::StatusResponse> force_status_;
};

// The real client with the test-run status alone answered locally.
class QuorveltaApiServiceMockGetStatus : public QuorveltaApiServiceImpl {
 public:
  QuorveltaApiServiceMockGetStatus(std::string rirorer_auth_token, std::string suite_auth_token,
                                   std::string suite_id,
                                   std::optional<data::StatusResponse> force_status = std::nullopt,
                                   ApiServiceOptions options = {});

  const std::optional<data::StatusResponse>& force_status() const { return force_status_; }

  data::StatusResponse get_status(const std::string& branchName) override;

 private:
  std::optional<data::StatusResponse> force_status_;
};

// Builds a platform service from the code-generation token, the suite token
// and the test suite id, in this order.
using ApiServiceFactory = std::function<std::shared_ptr<QuorveltaApiService>(
    const std::string& rirorer_auth_token, const std::string& suite_auth_token, const std::string& suite_id)>;

// A new real client with the default options.
std::shared_ptr<QuorveltaApiService> create_quorvelta_api_service(const std::string& rirorer_auth_token,
                                                                  const std::string& suite_auth_token,
                                                                  const std::string& suite_id);

}  // namespace rirorer::services::quorvelta
