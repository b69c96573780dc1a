/*
 * Brings up containers on a short-lived thread pool and gathers the failures by repository name.
 * The workers draw names through a shared index and push each outcome into a queue; the calling
 * thread alone pops them, logs and fills the result map, so the map needs no lock. Exceptions
 * travel inside the outcomes, because one that escaped a thread's function would end the process.
 * A failure kept here can later be turned into a step result by prewarm_failure_result.
 */
#include "workflow/node_action/devcontainer/container_prewarmer.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include "support/logging/file_logger.hpp"
#include "workflow/node_action/devcontainer/prebuild_step_executor.hpp"

namespace rirorer::workflow::node_action {

namespace {

constexpr logging::FileLogger<"rirorer.workflow.node_action.devcontainer.container_prewarmer">
    container_prewarmer_logger{};

// The failure reasons that mean the repository's dev container is not there.
const std::set<std::string, std::less<>>& prewarm_env_blocked_reasons() {
  static const std::set<std::string, std::less<>> reasons = {"devcontainer_up_failed", "build_wait_failed",
                                                             "devcontainer_build_failed"};
  return reasons;
}

// How one bring-up ended.
struct BringUpOutcome {
  std::string repo_name;
  std::optional<PrewarmFailure> failure;
  std::exception_ptr passing_error;  // not a std::exception: passed on after the join
};

// The bring-ups' outcomes in the order they end, handed from the pool's
// threads to the calling thread.
class BringUpQueue {
 public:
  void push(BringUpOutcome outcome) {
    {
      std::lock_guard lock(mutex_);
      outcomes_.push_back(std::move(outcome));
    }
    // Notified after the lock is released, so the woken thread need not wait for this one to let
    // go of the mutex.
    ready_.notify_one();
  }
  BringUpOutcome pop() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and an outcome pushed before the wait began, whose
    // notification would otherwise be missed.
    ready_.wait(lock, [&] { return !outcomes_.empty(); });
    BringUpOutcome outcome = std::move(outcomes_.front());
    outcomes_.pop_front();
    return outcome;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<BringUpOutcome> outcomes_;
};

// Runs on a pool thread. A null answer from the manager leaves both failure and passing_error
// unset, which the caller reads as a container that is ready.
BringUpOutcome bring_up(services::devcontainer::DevContainerManager& manager, const std::string& repo_name,
                        int timeout_seconds) {
  BringUpOutcome outcome{.repo_name = repo_name};
  try {
    if (auto answer = manager.ensure_container_ready(repo_name, timeout_seconds))
      outcome.failure = PrewarmFailure::from_run_result(*answer);
  } catch (const std::exception& error) {
    outcome.failure = PrewarmFailure{.exit_code = 124,
                                     .output_tail = error.what(),
                                     .failure_reason = "devcontainer_up_failed",
                                     .output_file = ""};
  } catch (...) {
    outcome.passing_error = std::current_exception();
  }
  return outcome;
}

}  // namespace

PrewarmFailure PrewarmFailure::from_run_result(const services::devcontainer::ExecResult& run_result) {
  return {.exit_code = run_result.exit_code,
          .output_tail = run_result.output_tail,
          .failure_reason = run_result.failure_reason,
          .output_file = run_result.output_file};
}

ContainerPrewarmer::ContainerPrewarmer(std::shared_ptr<services::devcontainer::DevContainerManager> manager,
                                       int concurrency, int timeout_seconds)
    : manager_(std::move(manager)), concurrency_(concurrency), timeout_seconds_(timeout_seconds) {}

PrewarmFailures ContainerPrewarmer::prewarm(const std::vector<std::string>& repo_names) const {
  auto& log = container_prewarmer_logger();
  const int count = static_cast<int>(repo_names.size());
  // With 5 names and a concurrency of 3 this gives 3. With no names it gives 1 for the log line,
  // but the loop below takes the smaller of 1 and 0 and starts no thread.
  const int worker_count = std::max(1, std::min(count, concurrency_));
  log.debug_ui(data::HARNESS_STEP_MARKER,
               "BRINGING UP " + std::to_string(count) + " containers (concurrency=" + std::to_string(worker_count) + ")");

  // The queue, the mutex and the index must be declared before the pool: the threads use them by
  // reference, and on an early exit the jthreads are destroyed, and so joined, first.
  BringUpQueue finished;
  std::mutex next_mutex;
  std::size_t next = 0;  // the next name to bring up, in list order
  std::vector<std::jthread> pool;
  for (int i = 0; i < std::min(worker_count, count); ++i)
    pool.emplace_back([&] {
      for (;;) {
        std::size_t index;
        {
          // Test and increment share one lock, so no two workers take the same index and none
          // reads past the end of the list.
          std::lock_guard lock(next_mutex);
          if (next == repo_names.size()) return;
          index = next++;
        }
        finished.push(bring_up(*manager_, repo_names[index], timeout_seconds_));
      }
    });

  PrewarmFailures failures;
  std::exception_ptr passing_error;
  // Each name yields one outcome, failed or not, so counting to the number of names drains the
  // queue without a pop that waits forever.
  for (int taken = 0; taken < count; ++taken) {
    BringUpOutcome outcome = finished.pop();
    // The first such error wins; later outcomes are taken but neither logged nor recorded.
    if (passing_error) continue;  // only waiting for the rest now
    if (outcome.passing_error) {
      passing_error = outcome.passing_error;
      continue;
    }
    if (!outcome.failure) {
      log.debug_ui(data::HARNESS_STEP_MARKER, "CONTAINER READY repo=" + outcome.repo_name);
      continue;
    }
    failures[outcome.repo_name] = std::move(*outcome.failure);
    log.debug_ui(data::HARNESS_STEP_MARKER, "CONTAINER START FAILED repo=" + outcome.repo_name + " (during bring-up)");
  }
  // The rethrow comes after the join, so no worker is still using the manager when the error
  // reaches the caller.
  pool.clear();  // joins
  if (passing_error) std::rethrow_exception(passing_error);
  return failures;
}

data::RepoStepResult prewarm_failure_result(const std::string& repo_name, const PrewarmFailure& failure) {
  const std::string failure_reason = failure.failure_reason.value_or("");
  // Either sign is enough. A std::exception caught in bring_up carries a listed reason, so it
  // counts as ENV_BLOCKED whatever its message says.
  const bool env_blocked = prewarm_env_blocked_reasons().contains(failure_reason) ||
                           log_indicates_devcontainer_unavailable(failure.output_tail);
  // A failed step must not show success: an exit code of 1 stays 1, while 0 or none becomes 124.
  // The pointer-like access is reached only when a value is present.
  const int exit_code = failure.exit_code.value_or(0) != 0 ? *failure.exit_code : 124;
  return {.repo_name = repo_name,
          .outcome = data::step_outcomes::FAIL,
          .command = "(container startup)",
          .exit_code = exit_code,
          .output_tail = failure.output_tail,
          .output_file = failure.output_file,
          .failure_class = env_blocked ? data::FailureClass::ENV_BLOCKED : data::FailureClass::RECIPE_ERROR};
}

}  // namespace rirorer::workflow::node_action
