/*
 * Imitates dev containers without starting any: actions are logged, then answered from the test's
 * scripts or from a small model. The model holds the repository records, which say whether a
 * container is up, and a table of background runs. Running a command, starting one and asking for
 * a ready container all pass through readiness(), which marks the container up; start_in_repo adds
 * a run, and wait_for_run, kill_run or cleanup takes it out. mutex_ guards the call log, the run
 * table and the state of held waits, but not the list of records, so add those before other
 * threads join in.
 */
#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"

#include <cstdio>
#include <utility>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::testing {

using services::devcontainer::ExecResult;
using services::devcontainer::RepoContainerFields;
using services::devcontainer::RepoDevContainerState;
using services::devcontainer::RunStatus;
using services::devcontainer::RunWaitResult;
using services::devcontainer::StartedRun;

std::shared_ptr<RepoDevContainerState> FakeDevContainerManager::add_repo(const std::string& name,
                                                                         const std::string& repo_path,
                                                                         const std::string& workspace_folder,
                                                                         const std::string& full_name) {
  states_.push_back(std::make_shared<RepoDevContainerState>(name, repo_path, utils::ComposeService{.name = name},
                                                            workspace_folder, full_name));
  // The caller shares this record with the fake, so later changes to it are seen on both sides.
  return states_.back();
}

void FakeDevContainerManager::finish_build(const std::string& repo, const std::string& failure_class,
                                           const std::string& tail) {
  const auto state = get_state(repo);
  if (!state) throw core::KeyError("no record " + core::py_repr(repo));
  state->update([&](RepoContainerFields& fields) {
    // Only the failure class decides the outcome: a tail given without a class is stored, yet the
    // build counts as passed.
    fields.build_failed = !failure_class.empty();
    fields.build_status = failure_class.empty() ? "passed" : "failed";
    fields.build_failure_tail = tail;
    fields.build_failure_class = failure_class;
  });
  // Comes after the update so that whoever waits for completion finds the final status and tail.
  state->build_complete.set();
}

void FakeDevContainerManager::activate() {
  record("activate");
  if (on_activate) on_activate();
}

std::shared_ptr<RepoDevContainerState> FakeDevContainerManager::get_state(const std::string& repo_name) const {
  for (const auto& state : states_)
    if (state->is_named(repo_name)) return state;
  return nullptr;
}

std::vector<std::string> FakeDevContainerManager::configured_repo_names() const {
  std::vector<std::string> names;
  for (const auto& state : states_) names.push_back(state->repo_name);
  return names;
}

std::vector<services::devcontainer::RepoStatus> FakeDevContainerManager::repo_statuses() const {
  std::vector<services::devcontainer::RepoStatus> statuses;
  for (const auto& state : states_) statuses.push_back(state->status());
  return statuses;
}

void FakeDevContainerManager::start_image_build() { record("start_image_build"); }

void FakeDevContainerManager::wait_for_build(double timeout_seconds) {
  record("wait_for_build " + core::py_float_repr(timeout_seconds));
  if (wait_for_build_error) throw core::RuntimeError(*wait_for_build_error);
}

void FakeDevContainerManager::wait_for_repo_build(const std::string& repo, double timeout_seconds) {
  record("wait_for_repo_build " + repo + " " + core::py_float_repr(timeout_seconds));
  if (on_wait_for_repo_build) on_wait_for_repo_build(repo);
}

bool FakeDevContainerManager::is_build_complete() const { return build_complete; }

// Empty means ready. A scripted failure is looked up first, so it applies even to a repository
// without a record and leaves container_up alone. Nothing is logged here, which keeps one log
// entry per public call.
std::optional<ExecResult> FakeDevContainerManager::readiness(const std::string& repo) {
  if (const auto failure = readiness_failures.find(repo); failure != readiness_failures.end()) return failure->second;
  if (const auto state = get_state(repo)) {
    state->update([](RepoContainerFields& fields) { fields.container_up = true; });
    return std::nullopt;
  }
  return ExecResult{.exit_code = 1,
                    .repo = repo,
                    .output_tail = "No devcontainer config for repo '" + repo +
                                   "'. Available repos: " + core::py_list_repr(configured_repo_names()),
                    .failure_reason = "failure"};
}

ExecResult FakeDevContainerManager::run_in_repo(const std::string& repo, const std::string& command,
                                                int timeout_seconds, const std::string& output_file_path) {
  record("run_in_repo " + repo + " " + command + " " + std::to_string(timeout_seconds) + " " + output_file_path);
  if (auto failure = readiness(repo)) return *failure;
  // Reached only once the container is ready, so the hook does not see runs refused by a readiness
  // failure.
  if (on_run_in_repo) return on_run_in_repo(repo, command);
  return {.exit_code = 0, .repo = repo, .output_file = output_file_path};
}

std::optional<ExecResult> FakeDevContainerManager::ensure_container_ready(const std::string& repo,
                                                                          std::optional<double> timeout_seconds) {
  record("ensure_container_ready " + repo + " " +
         (timeout_seconds ? core::py_float_repr(*timeout_seconds) : std::string("None")));
  // Runs before readiness is judged, so a failure the hook adds to readiness_failures already
  // counts for this call.
  if (on_ensure_container_ready) on_ensure_container_ready(repo);
  return readiness(repo);
}

StartedRun FakeDevContainerManager::start_in_repo(const std::string& repo, const std::string& command) {
  record("start_in_repo " + repo + " " + command);
  if (auto failure = readiness(repo)) throw core::RuntimeError(failure->output_tail);
  // Taken only after record(), which locks the same non-recursive mutex itself. It covers counter
  // and table together, so parallel starts get different ids.
  std::lock_guard lock(mutex_);
  char id[16];
  // The id counts in hexadecimal and the log name in decimal: the tenth run in "api" is
  // "h_0000000a" with "api/bg-10.log". The id takes 11 bytes with its terminator, within the 16 of
  // the buffer.
  std::snprintf(id, sizeof id, "h_%08x", ++started_);
  const std::string output_file = repo + "/bg-" + std::to_string(started_) + ".log";
  running_[id] = output_file;
  return {id, output_file};
}

bool FakeDevContainerManager::kill_run(const std::string& handle_id) {
  record("kill_run " + handle_id);
  if (kill_run_error) throw core::RuntimeError(*kill_run_error);
  std::lock_guard lock(mutex_);
  // False for an id that was never started or whose run has already ended.
  return running_.erase(handle_id) > 0;
}

RunWaitResult FakeDevContainerManager::wait_for_run(const std::string& handle_id, int timeout_seconds) {
  record("wait_for_run " + handle_id + " " + std::to_string(timeout_seconds));
  if (wait_for_run_error) throw core::RuntimeError(*wait_for_run_error);
  std::unique_lock lock(mutex_);
  auto run = running_.find(handle_id);
  // Checked before the scripts, so an entry in wait_answers has no effect for a run that is not in
  // the table.
  if (run == running_.end()) return {.status = RunStatus::UNKNOWN_HANDLE, .handle_id = handle_id};
  if (hold_waits) {
    const std::string output_file = run->second;
    ++held_waits_;
    // Tells await_held_waits about the new count. Held waits and that method share one condition
    // variable, so all are notified and each tests its own condition.
    held_cv_.notify_all();
    // Gives up the mutex while blocked, and returns false both on a stop request and on time-out,
    // so the two end in the same TIMEOUT answer below. After release_waits() it returns true at
    // once.
    const bool released = held_cv_.wait_for(lock, exit_token, std::chrono::seconds(timeout_seconds),
                                            [&] { return waits_released_; });
    --held_waits_;
    // Looked up again because kill_run or cleanup may have erased the entry during the wait,
    // leaving the old iterator invalid; the log path was copied beforehand for the same reason.
    run = running_.find(handle_id);
    // Killed meanwhile: ended by SIGTERM.
    if (run == running_.end())
      return {.status = RunStatus::COMPLETED, .handle_id = handle_id, .output_file = output_file, .exit_code = -15};
    if (!released) {
      RunWaitResult timed_out{.status = RunStatus::TIMEOUT, .handle_id = handle_id, .output_file = output_file};
      running_.erase(run);
      return timed_out;
    }
  }
  RunWaitResult answer{.status = RunStatus::COMPLETED, .handle_id = handle_id, .output_file = run->second,
                       .exit_code = 0};
  // A scripted answer replaces the whole default, handle id and output file included.
  if (const auto scripted = wait_answers.find(handle_id); scripted != wait_answers.end()) answer = scripted->second;
  // The run ends with its answer, so a second wait for the same id gets UNKNOWN_HANDLE.
  running_.erase(run);
  return answer;
}

ExecResult FakeDevContainerManager::rebuild_repo(const std::string& repo, int timeout_seconds,
                                                 const std::string& output_file_path) {
  record("rebuild_repo " + repo + " " + std::to_string(timeout_seconds) + " " + output_file_path);
  // The container is marked down before the hook runs, and the next readiness check brings it up
  // again. An unknown repository is skipped here but still gets an answer.
  if (const auto state = get_state(repo))
    state->update([](RepoContainerFields& fields) {
      fields.container_up = false;
      fields.container_name.reset();
    });
  if (on_rebuild_repo) return on_rebuild_repo(repo);
  return {.exit_code = 0, .repo = repo, .output_file = output_file_path};
}

void FakeDevContainerManager::cleanup() {
  record("cleanup");
  if (cleanup_error) throw core::RuntimeError(*cleanup_error);
  // Records stay configured and keep their build results; only the container fields are reset.
  for (const auto& state : states_)
    state->update([](RepoContainerFields& fields) {
      fields.container_up = false;
      fields.container_name.reset();
      fields.no_deps = false;
    });
  std::lock_guard lock(mutex_);
  running_.clear();
}

bool FakeDevContainerManager::needs_cleanup() const {
  for (const auto& state : states_)
    if (state->fields().container_up) return true;
  std::lock_guard lock(mutex_);
  // Runs count on their own: after rebuild_repo the container is down while its background runs
  // are still in the table.
  return !running_.empty();
}

void FakeDevContainerManager::release_waits() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a wait between testing the flag and going to sleep cannot miss
    // the notification. Nothing sets it back.
    waits_released_ = true;
  }
  held_cv_.notify_all();
}

bool FakeDevContainerManager::await_held_waits(std::size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  // Counts waits held at this moment, not all that ever were; ones already released no longer add
  // to it.
  return held_cv_.wait_for(lock, patience, [&] { return held_waits_ >= count; });
}

std::vector<std::string> FakeDevContainerManager::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeDevContainerManager::record(std::string call) const {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

}  // namespace rirorer::testing
