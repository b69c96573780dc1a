/*
 * Answers platform calls from preset values and hooks while keeping a log of them. Each operation
 * first passes a PlatformCall to record, which stores it under the mutex, wakes waiters and runs
 * on_call; only then does the operation pick its answer or throw. The readers work on copies of
 * the log, so tests can inspect it while other threads are still calling.
 */
#include "testing/fakes/services/quorvelta/api/fake_quorvelta_api_service.hpp"

#include <stdexcept>
#include <utility>

namespace rirorer::testing {

namespace {

std::string text_or_empty(const std::optional<std::string>& value) { return value.value_or(""); }

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += (out.empty() ? "" : ",") + text;
  return out;
}

}  // namespace

// Gives test failures a readable form: an update_logs call for t-1 with phase p-1 and two entries
// prints as "update_logs(t-1, , phase p-1, 2 log line(s))". Only the number of entries is shown,
// so two unequal calls can print alike.
std::ostream& operator<<(std::ostream& os, const PlatformCall& call) {
  os << call.op << "(" << call.task_id << ", " << call.detail;
  if (call.phase_id) os << ", phase " << *call.phase_id;
  if (call.status) os << ", status " << *call.status;
  if (!call.logs.empty()) os << ", " << call.logs.size() << " log line(s)";
  return os << ")";
}

// The hook must not throw: an exception leaving a destructor ends the program.
FakeQuorveltaApiService::~FakeQuorveltaApiService() {
  if (on_destroyed) on_destroyed();
}

void FakeQuorveltaApiService::record(PlatformCall call) {
  {
    // The lock ends with this block, before on_call runs. A hook that reads calls() would
    // otherwise lock the same non-recursive mutex again and hang.
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }
  changed_.notify_all();
  // Runs after storing, so when the hook throws, the operation fails but its call stays in the
  // log. The hook gets the local copy, which other threads cannot touch.
  if (on_call) on_call(call);
}

// Returns a copy, so the result is a snapshot that later calls do not extend.
std::vector<PlatformCall> FakeQuorveltaApiService::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeQuorveltaApiService::ops() const {
  std::vector<std::string> out;
  for (const PlatformCall& call : calls()) out.push_back(call.op);
  return out;
}

// A call with no entries still adds an empty list, so the size equals the number of update_logs
// calls.
std::vector<std::vector<services::quorvelta::PhaseLogEntry>> FakeQuorveltaApiService::batches() const {
  std::vector<std::vector<PhaseLogEntry>> out;
  for (const PlatformCall& call : calls())
    if (call.op == "update_logs") out.push_back(call.logs);
  return out;
}

// Flattens the batches: {a, b}, {}, {c} gives a, b, c.
std::vector<std::string> FakeQuorveltaApiService::shipped_messages() const {
  std::vector<std::string> out;
  for (const auto& batch : batches())
    for (const auto& entry : batch) out.push_back(entry.message);
  return out;
}

bool FakeQuorveltaApiService::wait_for_calls(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before waiting, so a count already reached returns at once, and a
  // timeout returns false. It reads calls_ directly because calls() would lock the held mutex
  // again. True means the calls were recorded, not that they have returned: their hooks may still
  // be running.
  return changed_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
}

std::vector<data::TestCase> FakeQuorveltaApiService::generate_test_cases_sample(const std::string& description,
                                                                                std::int64_t generation_count) {
  record({"generate_test_cases_sample", description, std::to_string(generation_count)});
  return test_cases_answer;
}

data::StatusResponse FakeQuorveltaApiService::get_status(const std::string& branchName) {
  record({"get_status", branchName, ""});
  return status_answer;
}

std::optional<data::RirorerTask> FakeQuorveltaApiService::get_rirorer_task(const std::string& task_id) {
  record({"get_rirorer_task", task_id, ""});
  if (on_get_task) return on_get_task(task_id);
  // Built in place because a default optional would be empty, meaning no task. Only the id and
  // status are filled in.
  std::optional<data::RirorerTask> task(std::in_place);
  task->id.emplace(task_id);
  task->status.emplace("IN_PROGRESS");
  return task;
}

std::optional<data::RirorerTask> FakeQuorveltaApiService::get_next_rirorer_task(
    const std::optional<std::string>& agent_id, const std::optional<std::string>& agent_ver,
    const std::optional<std::string>& agent_host, const std::optional<std::string>& agent_ip) {
  record({"get_next_rirorer_task", "",
          joined({text_or_empty(agent_id), text_or_empty(agent_ver), text_or_empty(agent_host),
                  text_or_empty(agent_ip)})});
  return next_task;
}

bool FakeQuorveltaApiService::mark_in_progress_rirorer_task(const std::string& task_id) {
  record({"mark_in_progress_rirorer_task", task_id, ""});
  return mark_in_progress_answer;
}

bool FakeQuorveltaApiService::update_rirorer_task_status(const std::string& task_id, const std::string& status) {
  record({"update_rirorer_task_status", task_id, status});
  return update_status_answer;
}

bool FakeQuorveltaApiService::finish_rirorer_task(const std::string& task_id,
                                                  const data::FinishRiroRerTaskBody& body) {
  record({"finish_rirorer_task", task_id, body.to_dict().dump()});
  // Thrown after recording, so a test can still check what was reported. Setting finish_answer to
  // false covers the other failure, a report that returns but is not accepted.
  if (report_error) throw std::runtime_error(*report_error);
  return finish_answer;
}

std::optional<std::string> FakeQuorveltaApiService::create_phase(const std::string& rirorer_task_id,
                                                                 const std::string& name) {
  record({"create_phase", rirorer_task_id, name});
  if (on_create_phase) return on_create_phase(rirorer_task_id, name);
  return "p-1";
}

// The record keeps an absent status apart from an empty one, but the hook sees "" for both.
bool FakeQuorveltaApiService::update_phase(const std::string& rirorer_task_id,
                                           const std::optional<std::string>& phase_id,
                                           const std::optional<std::string>& status) {
  record({"update_phase", rirorer_task_id, "", phase_id, status});
  return on_update_phase ? on_update_phase(status.value_or("")) : true;
}

bool FakeQuorveltaApiService::update_logs(const std::string& rirorer_task_id,
                                          const std::optional<std::string>& phase_id,
                                          const std::optional<std::vector<PhaseLogEntry>>& logs) {
  // An absent list becomes an empty one, so the log and the hook cannot tell the two apart.
  const std::vector<PhaseLogEntry> entries = logs.value_or(std::vector<PhaseLogEntry>{});
  record({"update_logs", rirorer_task_id, "", phase_id, std::nullopt, entries});
  return on_update_logs ? on_update_logs(entries) : true;
}

std::optional<data::TestCaseRun> FakeQuorveltaApiService::find_successful_run_by_uuid_and_step(
    const std::string& test_case_uuid, const std::string& fail_step, std::optional<std::int64_t> step_number) {
  // Step 3 of "login" is recorded as "login#3", and without a number as "login#None".
  record({"find_successful_run_by_uuid_and_step", test_case_uuid,
          fail_step + "#" + (step_number ? std::to_string(*step_number) : "None")});
  return successful_run_answer;
}

// Records on the caller's thread before returning, despite the name, so no wait is needed and an
// exception from on_call reaches the caller.
void FakeQuorveltaApiService::log_ai_interaction_async(const std::string& rirorer_task_id,
                                                       const data::RiroRerLogAiInteractionRequest& request) {
  record({"log_ai_interaction_async", rirorer_task_id, request.to_dict().dump()});
}

bool FakeQuorveltaApiService::refuse_rirorer_task(const std::string& task_id, const std::string& refusal_title,
                                                  const std::string& refusal_reason) {
  record({"refuse_rirorer_task", task_id, refusal_title + " | " + refusal_reason});
  if (report_error) throw std::runtime_error(*report_error);
  return refuse_answer;
}

// Ports "80" and "443" are recorded as "80,443". The answer does not depend on them.
std::optional<std::vector<std::string>> FakeQuorveltaApiService::enable_https(const std::string& rirorer_task_id,
                                                                              const std::vector<std::string>& ports) {
  record({"enable_https", rirorer_task_id, joined(ports)});
  return https_answer;
}

}  // namespace rirorer::testing
