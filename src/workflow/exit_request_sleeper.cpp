/*
 * Checks the exit request on both sides of a pause, so that one raised during it still throws.
 */
#include "workflow/exit_request_sleeper.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "workflow/process_registry.hpp"

namespace rirorer::workflow {

ExitRequestSleeper::ExitRequestSleeper(ProcessRegistry& registry, std::shared_ptr<core::Sleeper> inner)
    : registry_(registry), inner_(std::move(inner)) {}

void ExitRequestSleeper::sleep(core::Seconds duration) {
  leave_if_exit_requested(registry_);
  if (inner_) {
    inner_->sleep(duration);
  } else {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The predicate stays false, so a spurious wake-up does not end the wait; the time or the
    // token does.
    woken.wait_for(lock, registry_.exit_token(), duration, [] { return false; });
  }
  leave_if_exit_requested(registry_);
}

}  // namespace rirorer::workflow
