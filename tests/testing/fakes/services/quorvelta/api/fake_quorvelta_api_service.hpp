#pragma once
// The one fake of the platform client for every test: it records each call,
// answers from values and hooks the test sets, and sends nothing.
//
//   auto api = std::make_shared<testing::FakeQuorveltaApiService>();
//   api->finish_answer = false;                                  // a scripted answer
//   api->on_create_phase = [](auto&, auto&) { return std::nullopt; };
//   ... hand `api` to the code under test ...
//   EXPECT_EQ(api->calls()[0], (testing::PlatformCall{"finish_rirorer_task", "t-1", R"({"status":"SUCCESS"})"}));
//
// Answers left alone:
//   get_rirorer_task            an IN_PROGRESS task with the id asked for
//   get_next_rirorer_task       none
//   create_phase                "p-1"
//   get_status                  an empty status record
//   enable_https                an empty list
//   every other operation       true, empty or nothing
//
// Set the answers and hooks before the fake is handed out; from then on
// every operation and every reader (calls, ops, batches, wait_for_calls)
// may be called from any thread. Hooks run outside the fake's lock, so one
// may block without holding up the readers.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "services/quorvelta/api/quorvelta_api_service.hpp"

namespace rirorer::testing {

// One call the fake received.
struct PlatformCall {
  std::string op;       // the operation's name as the interface spells it
  std::string task_id;  // the task the call names; get_status: the branch; samples: the description;
                        // the last successful run: the test case
  // The other arguments as text:
  //   finish_rirorer_task         the body's JSON
  //   refuse_rirorer_task         "<title> | <reason>"
  //   create_phase                the phase's name
  //   update_rirorer_task_status  the status
  //   get_next_rirorer_task       the agent values joined by ",", absent ones empty
  //   samples / last run / HTTPS  the count / "<step>#<step number or None>" / the ports joined by ","
  //   log_ai_interaction_async    the record's JSON
  std::string detail;
  std::optional<std::string> phase_id;                   // update_phase, update_logs
  std::optional<std::string> status;                     // update_phase
  std::vector<services::quorvelta::PhaseLogEntry> logs;  // update_logs; an absent list as empty
  bool operator==(const PlatformCall&) const = default;
};
std::ostream& operator<<(std::ostream& os, const PlatformCall& call);

class FakeQuorveltaApiService : public services::quorvelta::QuorveltaApiService {
 public:
  using PhaseLogEntry = services::quorvelta::PhaseLogEntry;

  FakeQuorveltaApiService() = default;
  // Runs on_destroyed, on whichever thread drops the last reference.
  ~FakeQuorveltaApiService() override;

  // ---- answers and hooks ----
  std::function<std::optional<data::RirorerTask>(const std::string& task_id)> on_get_task;
  std::optional<data::RirorerTask> next_task;  // get_next_rirorer_task
  std::function<std::optional<std::string>(const std::string& task_id, const std::string& name)> on_create_phase;
  // Runs on the caller's thread (for batched logs: the sender's); may block or throw.
  std::function<bool(const std::vector<PhaseLogEntry>& logs)> on_update_logs;
  std::function<bool(const std::string& status)> on_update_phase;  // an absent status as ""
  bool mark_in_progress_answer = true;
  bool update_status_answer = true;
  bool finish_answer = true;
  bool refuse_answer = true;
  data::StatusResponse status_answer;
  std::vector<data::TestCase> test_cases_answer;
  std::optional<data::TestCaseRun> successful_run_answer;
  std::optional<std::vector<std::string>> https_answer = std::vector<std::string>{};
  // When set, the two reports (finish, refuse) throw a std::runtime_error
  // with this message after they are recorded.
  std::optional<std::string> report_error;
  // Runs after every call is recorded and before it answers; may throw.
  std::function<void(const PlatformCall& call)> on_call;
  std::function<void()> on_destroyed;

  // ---- what was called ----
  std::vector<PlatformCall> calls() const;
  std::vector<std::string> ops() const;
  // The entries of every update_logs call, one list per call.
  std::vector<std::vector<PhaseLogEntry>> batches() const;
  // The messages of every shipped entry, in order.
  std::vector<std::string> shipped_messages() const;
  // Waits in real time (event-driven) until at least `count` calls were recorded.
  bool wait_for_calls(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // ---- the interface ----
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
  // Records the call, wakes the waiters, then runs on_call.
  void record(PlatformCall call);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<PlatformCall> calls_;
};

}  // namespace rirorer::testing
