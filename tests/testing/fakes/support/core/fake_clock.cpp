/*
 * Keeps wall and monotonic time under one mutex, and moves both in a single locked step.
 */
#include "testing/fakes/support/core/fake_clock.hpp"

namespace rirorer::testing {

FakeClock::FakeClock(std::chrono::system_clock::time_point start) : wall_(start), mono_{} {}

std::chrono::system_clock::time_point FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

std::chrono::steady_clock::time_point FakeClock::monotonic() const {
  std::lock_guard lock(mutex_);
  return mono_;
}

void FakeClock::advance(core::Seconds by) {
  std::lock_guard lock(mutex_);
  // Cut to whole microseconds once, so both times move by exactly the same amount.
  auto step = std::chrono::duration_cast<std::chrono::microseconds>(by);
  wall_ += step;
  mono_ += step;
}

}  // namespace rirorer::testing
