#pragma once
// Asks the task source for a task and decides whether what came back is
// worth handing to the task loop.
//
//   TaskPoller poller(fetcher, 300, timeout_provider, TaskAcquisition::WAIT_FOR_AVAILABLE);
//   std::optional<data::RirorerTask> first = poller.poll_task();          // any available task
//   std::optional<data::RirorerTask> again = poller.poll_task(first->id); // that task, by id
//
// Fetch-once: one fetch in the poller's whole life; every later call returns
// none without fetching. Wait-for-available: while nothing comes back, or the
// task is in SUCCESS, FAILURE or USER_INTERRUPTED, wait the polling interval
// and fetch again, until the deadline. Every other status is returned at
// once, also TERMINATED and unknown texts: the loop decides about them.
// A fetch that throws is logged at ERROR with its error and gives none, with
// no wait and no retry.
//
// No fetch starts once a stop signal has been taken: before each one the
// poller leaves through ExitRequest (leave_if_exit_requested), because a
// fetch may hand out a task that the stopping worker would never report. A
// fetch under way when the signal comes is waited for (its request's
// time-out bounds it) and what it brings is returned as usual; the loop
// reports it.
#include <memory>
#include <optional>
#include <string>

#include <exception>

#include "data/rirorer_task.hpp"
#include "workflow/runner/orchestration/task_acquisition.hpp"

namespace rirorer::services::quorvelta {
class RirorerTaskFetcher;
}  // namespace rirorer::services::quorvelta
namespace rirorer::workflow {
class ProcessRegistry;
}  // namespace rirorer::workflow
namespace rirorer::workflow::runner {
class TimeoutProvider;
}  // namespace rirorer::workflow::runner

namespace rirorer::workflow::runner {

class TaskPoller {
 public:
  // Fetches nothing yet. `registry` is the one whose stop signals the
  // poller answers; it must outlive the poller.
  TaskPoller(std::shared_ptr<services::quorvelta::RirorerTaskFetcher> fetcher, int polling_interval_seconds,
             std::shared_ptr<TimeoutProvider> timeout_provider, TaskAcquisition task_acquisition,
             const ProcessRegistry& registry);

  // `task_id` absent or empty: any available task; otherwise that task's
  // current record. The deadline is tested before every fetch (an error of
  // that test reaches the caller).
  std::optional<data::RirorerTask> poll_task(const std::optional<std::string>& task_id = std::nullopt);

  TaskAcquisition task_acquisition() const { return task_acquisition_; }
  int polling_interval() const { return polling_interval_; }
  bool poll_task_completed() const { return poll_task_completed_; }
  // A fetch error is logged and counts as no task; when the last one was a
  // claim that failed (services::quorvelta::ClaimFailedError), this throws it
  // again, so that the run can end with it. Does nothing otherwise.
  void rethrow_claim_failure() const;

 private:
  std::shared_ptr<services::quorvelta::RirorerTaskFetcher> fetcher_;
  int polling_interval_;
  std::shared_ptr<TimeoutProvider> timeout_provider_;
  TaskAcquisition task_acquisition_;
  const ProcessRegistry& registry_;
  // Set right after the first fetch of a fetch-once poller returned.
  bool poll_task_completed_ = false;
  std::exception_ptr claim_failure_;  // of the last fetch
};

}  // namespace rirorer::workflow::runner
