#include "support/core/clock.hpp"

#include <thread>

namespace rirorer::core {

void RealSleeper::sleep(Seconds duration) {
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

Sleeper& real_sleeper() {
  static RealSleeper sleeper;
  return sleeper;
}

FakeClock::FakeClock(std::chrono::system_clock::time_point start) : wall_(start), mono_{} {}

std::chrono::system_clock::time_point FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

std::chrono::steady_clock::time_point FakeClock::monotonic() const {
  std::lock_guard lock(mutex_);
  return mono_;
}

void FakeClock::advance(Seconds by) {
  std::lock_guard lock(mutex_);
  auto step = std::chrono::duration_cast<std::chrono::microseconds>(by);
  wall_ += step;
  mono_ += step;
}

void RecordingSleeper::sleep(Seconds duration) {
  {
    std::lock_guard lock(mutex_);
    pauses_.push_back(duration.count());
  }
  if (clock_) clock_->advance(duration);
}

std::vector<double> RecordingSleeper::pauses() const {
  std::lock_guard lock(mutex_);
  return pauses_;
}

}  // namespace rirorer::core
