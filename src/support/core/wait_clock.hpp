#pragma once
// Time for code that waits on a condition variable with a deadline, such as
// a background sender's batching interval and its flush and close deadlines.
//
// Every wait goes through WaitClock::wait_until, so a test can hand in a
// ManualWaitClock and move time by hand: waiters wake when the time they
// wait for is reached, never after a real pause.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "support/core/clock.hpp"

namespace rirorer::core {

class WaitClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~WaitClock() = default;
  // Monotonic time.
  virtual time_point now() const = 0;
  // Blocks on `cv` until `done()` holds or this clock reaches `deadline`, and
  // returns done(). `lock` holds the mutex that guards what done() reads on
  // entry and on return (it may be released in between, as by cv.wait).
  // Whoever changes what done() reads does so under that mutex and then
  // notifies `cv`.
  virtual bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, time_point deadline,
                          const std::function<bool()>& done) = 0;

  bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Seconds timeout,
                const std::function<bool()>& done) {
    return wait_until(cv, lock, now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout), done);
  }
};

// The real monotonic clock.
class SteadyWaitClock final : public WaitClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, time_point deadline,
                  const std::function<bool()>& done) override;
};

// The process-wide real clock.
std::shared_ptr<WaitClock> steady_wait_clock();

// A clock that moves only by advance(). A waiter whose deadline is not yet
// reached blocks until it is notified or the clock is advanced past the
// deadline.
class ManualWaitClock final : public WaitClock {
 public:
  ManualWaitClock() = default;
  ManualWaitClock(const ManualWaitClock&) = delete;
  ManualWaitClock& operator=(const ManualWaitClock&) = delete;

  time_point now() const override;
  bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, time_point deadline,
                  const std::function<bool()>& done) override;

  // Moves the time forward and wakes every blocked waiter.
  void advance(Seconds by);

  // How many times a waiter has blocked so far. A waiter that blocks has
  // just found done() false, so after an event a test can wait for the next
  // block to know the event was dealt with:
  //   auto before = clock.blocks();  log(...);  clock.await_blocks(before + 1);
  std::uint64_t blocks() const;
  // Waiters blocked right now.
  std::size_t blocked() const;
  // Waits (in real time, at most `limit`) until blocks() reaches `count`
  // while at least one waiter is blocked; false when the limit ran out.
  bool await_blocks(std::uint64_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* cv;
    int notifying = 0;  // advance() calls that still hold this waiter
  };

  // Registers the waiter unless the deadline has passed; false then.
  bool enter(Waiter& waiter, time_point deadline);
  void leave(Waiter& waiter);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  time_point now_{};
  std::vector<Waiter*> waiters_;
  std::uint64_t blocks_ = 0;
};

}  // namespace rirorer::core
