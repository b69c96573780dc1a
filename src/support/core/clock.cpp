/*
 * Sleeping returns at once for zero or negative durations; the shared clock and sleeper are built
 * on first use.
 */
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

}  // namespace rirorer::core
