// The manual wait clock the log-shipping tests drive time with.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/core/wait_clock.hpp"

namespace rirorer::core {
namespace {

// One waiter thread and the test share this; done is read and written under mutex, the lock the
// wait releases while it blocks.
struct Waiting {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

TEST(ManualWaitClockTest, AWaiterWakesWhenTheClockPassesItsDeadline) {
  ManualWaitClock clock;
  Waiting w;
  bool result = true;
  std::thread waiter([&] {
    std::unique_lock lock(w.mutex);
    result = clock.wait_for(w.cv, lock, Seconds(3), [&] { return w.done; });
  });
  // Hold the first advance back until the waiter has blocked, or its 3 s would be counted from a
  // clock that had already moved.
  ASSERT_TRUE(clock.await_blocks(1));
  clock.advance(Seconds(2));
  // The count is of all blocks so far: woken at 2 s with a second left, the same waiter blocks
  // again and makes it 2. blocked() below is the number waiting now, back to 0.
  ASSERT_TRUE(clock.await_blocks(2)) << "still waiting after 2 s";
  clock.advance(Seconds(1));
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(clock.blocked(), 0u);
}

TEST(ManualWaitClockTest, AWaiterWakesWhenNotifiedAndDone) {
  ManualWaitClock clock;
  Waiting w;
  bool result = false;
  std::thread waiter([&] {
    std::unique_lock lock(w.mutex);
    result = clock.wait_for(w.cv, lock, Seconds(3), [&] { return w.done; });
  });
  ASSERT_TRUE(clock.await_blocks(1));
  {
    // Changing done under the waiter's mutex keeps the change from falling between its check and
    // its sleep, where the notification would be lost.
    std::lock_guard lock(w.mutex);
    w.done = true;
  }
  w.cv.notify_all();
  waiter.join();
  EXPECT_TRUE(result);
}

TEST(ManualWaitClockTest, APassedDeadlineReturnsAtOnce) {
  ManualWaitClock clock;
  Waiting w;
  std::unique_lock lock(w.mutex);
  // A deadline equal to now() counts as passed. Nobody advances this clock, so a wait that did
  // block would hang the test.
  EXPECT_FALSE(clock.wait_until(w.cv, lock, clock.now(), [] { return false; }));
  EXPECT_TRUE(clock.wait_until(w.cv, lock, clock.now() + std::chrono::hours(1), [] { return true; }));
  EXPECT_EQ(clock.blocks(), 0u);
}

TEST(SteadyWaitClockTest, WaitsOnTheConditionVariable) {
  SteadyWaitClock clock;
  Waiting w;
  std::unique_lock lock(w.mutex);
  EXPECT_TRUE(clock.wait_for(w.cv, lock, Seconds(5), [] { return true; }));
  EXPECT_FALSE(clock.wait_for(w.cv, lock, Seconds(0), [] { return false; }));
}

}  // namespace
}  // namespace rirorer::core
