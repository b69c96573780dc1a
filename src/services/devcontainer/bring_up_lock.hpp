#pragma once
// The lock that lets one thread at a time bring a repository's container
// up. A waiter waits on a core::WaitClock (a test moves time by hand) until
// the lock is free, its deadline has passed or its stop token is
// requested (the worker's exit).
//
//   if (!state.bring_up_lock.try_lock_until(deadline, clock, exit_token)) return timed_out();
//   std::unique_lock held(state.bring_up_lock, std::adopt_lock);
//
// | try_lock_until ends because            | returns |
// |----------------------------------------|---------|
// | the lock was free, or became free      | true    |
// | the deadline passed first               | false   |
// | the stop token is requested             | false   |
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

#include "support/core/wait_clock.hpp"

namespace rirorer::services::devcontainer {

class BringUpLock {
 public:
  BringUpLock() = default;
  BringUpLock(const BringUpLock&) = delete;
  BringUpLock& operator=(const BringUpLock&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  // Without a deadline it waits as long as it takes (or until the stop).
  bool try_lock_until(std::optional<core::WaitClock::time_point> deadline, core::WaitClock& clock,
                      const std::stop_token& stop = {});

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

}  // namespace rirorer::services::devcontainer
