/*
 * Turns a pause into a record, a clock step and a hook call.
 */
#include "testing/fakes/support/core/recording_sleeper.hpp"

namespace rirorer::testing {

void RecordingSleeper::sleep(core::Seconds duration) {
  {
    // Released before the hook runs, so the hook may call pauses() without a deadlock.
    std::lock_guard lock(mutex_);
    pauses_.push_back(duration.count());
  }
  if (clock_) clock_->advance(duration);
  if (on_sleep_) on_sleep_(duration);
}

std::vector<double> RecordingSleeper::pauses() const {
  std::lock_guard lock(mutex_);
  return pauses_;
}

}  // namespace rirorer::testing
