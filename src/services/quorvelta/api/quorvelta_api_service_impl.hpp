#pragma once
// The platform API over HTTP with JSON bodies: the real QuorveltaApiService.
//
//   auto api = create_quorvelta_api_service(rirorer_token, suite_token, suite_id, http);
//   QuorveltaApiServiceImpl api(rirorer_token, suite_token, suite_id, options);  // tests: own transport, waits, bases
//
// Requests are retried on transient statuses and transport failures (ten
// attempts, waits of 1, 2, 4 ... 60 s); the last answer decides, whatever
// its status, and the last transport failure is rethrown. Each operation
// chooses its waits: those of what a stop still owes (finish, refusal,
// update_logs, update_phase) or those of the task's work (every other
// operation; see ApiServiceOptions::work_sleeper). How requests are built
// and sent lives in detail/quorvelta_api_transport.hpp.
//
// The client keeps nothing that changes after construction apart from the
// AI-interaction sender, which has its own lock, so every operation may be
// called from several threads at once.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "services/quorvelta/api/quorvelta_api_service.hpp"
#include "support/core/clock.hpp"
#include "support/core/json_fwd.hpp"
#include "support/http/http_client.hpp"

namespace rirorer::services::quorvelta {

class AiInteractionSender;
class ApiTransport;

// The retries of every request: at most API_REQUEST_ATTEMPTS attempts, the
// wait after the n-th failed one (from 0) API_RETRY_BASE_DELAY_SECONDS *
// API_RETRY_BACKOFF_FACTOR^n, at most API_RETRY_MAX_DELAY_SECONDS.
inline constexpr int API_REQUEST_ATTEMPTS = 10;
inline constexpr double API_RETRY_BASE_DELAY_SECONDS = 1.0;
inline constexpr double API_RETRY_MAX_DELAY_SECONDS = 60.0;
inline constexpr double API_RETRY_BACKOFF_FACTOR = 2.0;
// The default time-outs of each attempt: the connection, then the longest
// wait for the next bytes of the answer.
inline constexpr core::Seconds API_CONNECT_TIMEOUT{30.0};
inline constexpr core::Seconds API_READ_TIMEOUT{60.0};

// What the real client is built with besides its tokens. Every member but
// the HTTP client has a default for production use; tests inject their own.
struct ApiServiceOptions {
  std::shared_ptr<http::HttpClient> http_client;  // required: null is a core::InvalidValueError
  // The waits between the retries of what a stop still owes (the task's
  // report: its finish or refusal; the phase's log lines and status), and of
  // the AI-interaction records; null: real waits.
  std::shared_ptr<core::Sleeper> sleeper;
  // The waits between the retries of every other request, made for the
  // task's work (the claim, the mark, a phase's creation, the task's and the
  // test run's status, ...); null: those of `sleeper`. The program gives one
  // that ends at a stop by throwing (the exit request), which the client
  // lets pass unchanged: once the worker is to exit, no such wait runs on
  // and no new attempt of such a request starts.
  std::shared_ptr<core::Sleeper> work_sleeper;
  // The time of a phase's first log line; null: the system clock.
  std::shared_ptr<const core::Clock> clock;
  // Base URLs; each one left empty is read from its environment setting
  // (QUORVELTA_BASE_API_ENDPOINT, QUORVELTA_BASE_API_ENDPOINT_2,
  // QUORVELTA_KETTRO_BASE_URL) whenever a request is built.
  std::optional<std::string> base_endpoint_api;    // the test-run status
  std::optional<std::string> base_endpoint_api_2;  // every other operation but the claim
  std::optional<std::string> kettro_base_url;      // the claim
  core::Seconds connect_timeout{API_CONNECT_TIMEOUT};
  core::Seconds read_timeout{API_READ_TIMEOUT};
  // How long the destructor waits for queued AI-interaction records.
  core::Seconds ai_interaction_shutdown_deadline{10.0};
};

class QuorveltaApiServiceImpl : public QuorveltaApiService {
 public:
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

  using QuorveltaApiService::get_next_rirorer_task;

  std::vector<data::TestCase> generate_test_cases_sample(const std::string& description,
                                                         std::int64_t generation_count) override;
  data::StatusResponse get_status(const std::string& branchName) override;
  std::optional<data::RirorerTask> get_rirorer_task(const std::string& task_id) override;
  std::optional<data::RirorerTask> get_next_rirorer_task(const std::optional<std::string>& agent_id,
                                                         const std::optional<std::string>& agent_ver,
                                                         const std::optional<std::string>& agent_host,
                                                         const std::optional<std::string>& agent_ip) override;
  bool mark_in_progress_rirorer_task(const std::string& task_id) override;
  bool update_rirorer_task_status(const std::string& task_id, const std::string& status) override;
  bool finish_rirorer_task(const std::string& task_id, const data::FinishRiroRerTaskBody& body) override;
  std::optional<std::string> create_phase(const std::string& rirorer_task_id, const std::string& name) override;
  bool update_phase(const std::string& rirorer_task_id, const std::optional<std::string>& phase_id,
                    const std::optional<std::string>& status) override;
  bool update_logs(const std::string& rirorer_task_id, const std::optional<std::string>& phase_id,
                   const std::optional<std::vector<PhaseLogEntry>>& logs) override;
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
  // The claim's request; a transport failure after the retries becomes a
  // ClaimFailedError naming the address and its setting.
  http::Response send_claim(const std::string& url, const http::Headers& headers) const;
  // The task a claim's 200 answer hands over, as documented on the interface.
  std::optional<data::RirorerTask> read_claimed_task(const core::Json& body);

  // Shared with the AI-interaction sender, which may outlive the client.
  std::shared_ptr<const ApiTransport> transport_;
  core::Seconds ai_shutdown_deadline_;
  std::mutex sender_mutex_;
  std::unique_ptr<AiInteractionSender> sender_;  // started on the first record
};

// A new real client over `http_client`, the other options their defaults.
std::shared_ptr<QuorveltaApiService> create_quorvelta_api_service(const std::string& rirorer_auth_token,
                                                                  const std::string& suite_auth_token,
                                                                  const std::string& suite_id,
                                                                  std::shared_ptr<http::HttpClient> http_client);

}  // namespace rirorer::services::quorvelta
