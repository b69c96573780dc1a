#pragma once
// The product's two stand-ins of the platform client, both chosen by the
// testing command:
//   QuorveltaApiServiceMock           sends nothing; one debug line per call
//                                     and fixed answers
//   QuorveltaApiServiceMockGetStatus  the real client with the test-run
//                                     status alone answered locally
#include <optional>
#include <string>

#include "services/quorvelta/api/quorvelta_api_service.hpp"
#include "services/quorvelta/api/quorvelta_api_service_impl.hpp"

namespace rirorer::services::quorvelta {

// The one sample test case of the offline client, in the platform's
// test-case form ("description", "customSteps").
const core::Json& mock_json_list();

// Answers:
//   get_status                        the forced status, or a fresh PASS without errors
//   get_rirorer_task                  the id asked for, suite "mock_suite_id", IN_PROGRESS
//   get_next_rirorer_task             none
//   create_phase                      "mock_phase_id"
//   generate_test_cases_sample        the one sample of mock_json_list()
//   find_successful_run_by_uuid_...   a run of that test case
//   enable_https                      an empty list
//   every other call                  true (or nothing)
class QuorveltaApiServiceMock : public QuorveltaApiService {
 public:
  explicit QuorveltaApiServiceMock(std::optional<data::StatusResponse> force_status = std::nullopt);

  const std::optional<data::StatusResponse>& force_status() const { return force_status_; }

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
  std::optional<data::StatusResponse> force_status_;
};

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

}  // namespace rirorer::services::quorvelta
