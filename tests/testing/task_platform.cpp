/*
 * Answers a worker's requests for one task out of a single State, which the route handlers share
 * with the public methods and whose mutex guards what changes. The constructor fills State and
 * registers the fixed routes; opening a phase registers two more. PATCH and refuse requests move
 * the stored status and the counters on, and the next GET of the task works out its answer from
 * them, on a copy where the status served must differ from the stored one. The handlers keep State
 * alive through their shared_ptr and do not touch the TaskPlatform.
 */
#include "testing/task_platform.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "support/core/json_value.hpp"

namespace rirorer::testing {

namespace {

using Json = core::Json;

FakeReply accepted() { return FakeReply::data(Json::object()); }

}  // namespace

// task_path and base_url are set in the constructor and stay as they are, so handlers read them
// without the mutex. The other fields change while requests are served and need it.
struct TaskPlatform::State {
  std::mutex mutex;
  Json task;
  std::string task_path;
  std::string base_url;
  bool claimed = false;
  std::vector<std::string> phases;
  std::map<std::string, std::string> run_statuses;  // by run label
  std::string stop_after_phase;
  // ask_follow_ups: -1 while none are asked.
  int follow_ups = -1;
  std::function<void(int)> on_poll;
  int finished_runs = 0;
  int polled_after = 0;  // the finished runs whose next poll was seen
  std::function<void(Json&, const Json&)> on_finish;
  // end_after_refusals: -1 while the refusals end nothing.
  int refusals_to_end = -1;
  int refusals = 0;
};

// The id is read before the task is moved into State, and the routes come last because they read
// task_path and testSuiteId from there. A task lacking either id makes the constructor throw.
TaskPlatform::TaskPlatform(FakePlatform& platform, Json task) : state_(std::make_shared<State>()) {
  state_->task_path = "/api/v1/rirorer/tasks/" + task.at("id").get<std::string>();
  state_->base_url = platform.base_url();
  state_->task = std::move(task);
  serve_task_routes(platform);
  serve_phase_routes(platform);
  serve_test_run_routes(platform);
}

std::string TaskPlatform::runs_path(const std::string& suite_id) { return "/api/v1/apps/" + suite_id + "/runs"; }

std::vector<std::string> TaskPlatform::phase_names() const {
  std::lock_guard lock(state_->mutex);
  return state_->phases;
}

std::string TaskPlatform::status() const {
  std::lock_guard lock(state_->mutex);
  return state_->task.value("status", "");
}

void TaskPlatform::stop_after_phase(std::string phase_name) {
  std::lock_guard lock(state_->mutex);
  state_->stop_after_phase = std::move(phase_name);
}

void TaskPlatform::ask_follow_ups(int count, std::function<void(int finished_runs)> on_poll) {
  std::lock_guard lock(state_->mutex);
  state_->follow_ups = count;
  state_->on_poll = std::move(on_poll);
}

void TaskPlatform::on_finish(std::function<void(Json& task, const Json& finish)> edit) {
  std::lock_guard lock(state_->mutex);
  state_->on_finish = std::move(edit);
}

void TaskPlatform::end_after_refusals(int count) {
  std::lock_guard lock(state_->mutex);
  state_->refusals_to_end = count;
}

void TaskPlatform::serve_task_routes(FakePlatform& platform) {
  const std::string suite = state_->task.at("testSuiteId").get<std::string>();
  platform.on("POST", "/api/v1/rirorer/suites/" + suite + "/tasks/next", [state = state_](const RecordedRequest&) {
    std::lock_guard lock(state->mutex);
    // exchange answers the old value, so only the first claim sees false and gets the task, even
    // when two arrive together: the lock is held across test and set.
    if (std::exchange(state->claimed, true)) return FakeReply::status_only(404);
    return FakeReply::data(state->task);
  });
  platform.on("GET", state_->task_path, [state = state_](const RecordedRequest&) {
    std::lock_guard lock(state->mutex);
    const std::string status = state->task.value("status", "");
    // With a count of 2, the first refusal still serves the stored task and the second turns the
    // answer to TERMINATED; a count of 0 ends the loop at the first GET. This case is decided
    // before any follow-up.
    if (state->refusals_to_end >= 0 && (state->refusals >= state->refusals_to_end || state->finished_runs > 0)) {
      Json answer = state->task;
      answer["status"] = "TERMINATED";
      return FakeReply::data(answer);
    }
    // A worker that has marked the task IN_PROGRESS again must see it as stored, otherwise its new
    // run would read the outcome of the previous one.
    if (state->follow_ups < 0 || state->finished_runs == 0 || status == "IN_PROGRESS") return FakeReply::data(state->task);
    // Raising polled_after first limits on_poll to one call per finish seen, however often the
    // worker polls. The callback runs with the mutex held, so it must not call this object's
    // locking methods, such as status().
    if (state->polled_after < state->finished_runs) {
      state->polled_after = state->finished_runs;
      if (state->on_poll) state->on_poll(state->finished_runs);
    }
    Json answer = state->task;
    // With 2 follow-ups, the GETs after finishes 1 and 2 answer UPDATES_REQUESTED and the one
    // after finish 3 answers TERMINATED.
    answer["status"] = state->finished_runs <= state->follow_ups ? "UPDATES_REQUESTED" : "TERMINATED";
    return FakeReply::data(answer);
  });
  platform.on("PATCH", state_->task_path, [state = state_](const RecordedRequest& request) {
    // With exceptions turned off, a body that is not JSON parses to a discarded value, which is no
    // object and so gets the 400 as well.
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("status")) return FakeReply::json(400, {{"error", "status missing"}});
    std::lock_guard lock(state->mutex);
    state->task["status"] = body["status"];
    // IN_PROGRESS only marks the start of a run; whatever other status arrives counts as a finish.
    if (body["status"] == "IN_PROGRESS") return accepted();
    ++state->finished_runs;
    // The edit comes after the new status is stored, so it may replace that status too. It also
    // runs under the mutex.
    if (state->on_finish) state->on_finish(state->task, body);
    return accepted();
  });
  platform.on("POST", state_->task_path + "/ai-interactions", {accepted()});
  platform.on("POST", state_->task_path + "/refuse", [state = state_](const RecordedRequest&) {
    std::lock_guard lock(state->mutex);
    ++state->refusals;
    return accepted();
  });
}

void TaskPlatform::serve_phase_routes(FakePlatform& platform) {
  // Each new phase gets the routes of its logs and of its end.
  platform.on("POST", state_->task_path + "/phases", [state = state_, &platform](const RecordedRequest& request) {
    const Json body = Json::parse(request.body, nullptr, false);
    std::string id;
    std::string name = body.is_object() ? body.value("name", "") : "";
    {
      // The id is the count after the push, so the first phase is "phase-1", and two phases of the
      // same name still get different ids. The block releases the mutex before the platform is
      // called below.
      std::lock_guard lock(state->mutex);
      state->phases.push_back(name);
      id = "phase-" + std::to_string(state->phases.size());
    }
    platform.on("POST", state->task_path + "/phases/" + id + "/logs", {accepted()});
    platform.on("PATCH", state->task_path + "/phases/" + id, [state, name](const RecordedRequest&) {
      std::lock_guard lock(state->mutex);
      // The name of a phase may be empty, so without the first test such a phase would stop the
      // task although no stop was asked for.
      if (!state->stop_after_phase.empty() && name == state->stop_after_phase) state->task["status"] = "USER_INTERRUPTED";
      return accepted();
    });
    return FakeReply::data({{"id", id}});
  });
}

void TaskPlatform::serve_test_run_routes(FakePlatform& platform) {
  const std::string suite = state_->task.at("testSuiteId").get<std::string>();
  platform.on("POST", runs_path(suite), [state = state_](const RecordedRequest& request) {
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("branchName") || !body.contains("status"))
      return FakeReply::json(400, {{"error", "branchName and status required"}});
    std::lock_guard lock(state->mutex);
    // A second report for the same label replaces the first: the last verdict counts.
    state->run_statuses[body["branchName"].get<std::string>()] = body["status"].get<std::string>();
    return accepted();
  });
  platform.on("GET", "/api/v1/apps/" + suite + "/status", [state = state_](const RecordedRequest& request) {
    const std::string label = request.param("branchName").value_or("");
    std::lock_guard lock(state->mutex);
    auto found = state->run_statuses.find(label);
    const std::string status = found == state->run_statuses.end() ? "New" : found->second;
    Json reply{{"detailsUrl", state->base_url + "/runs/" + label}, {"status", status}, {"errors", Json::array()}};
    if (status == "Failed") reply["errors"] = state->task.value("errors", Json::array());
    return FakeReply::json(200, reply);
  });
}

}  // namespace rirorer::testing
