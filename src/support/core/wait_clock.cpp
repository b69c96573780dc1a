#include "support/core/wait_clock.hpp"

#include <algorithm>

namespace rirorer::core {

bool SteadyWaitClock::wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                 time_point deadline, const std::function<bool()>& done) {
  return cv.wait_until(lock, deadline, done);
}

std::shared_ptr<WaitClock> steady_wait_clock() {
  static const auto clock = std::make_shared<SteadyWaitClock>();
  return clock;
}

ManualWaitClock::time_point ManualWaitClock::now() const {
  std::lock_guard guard(mutex_);
  return now_;
}

bool ManualWaitClock::enter(Waiter& waiter, time_point deadline) {
  std::lock_guard guard(mutex_);
  // Checked together with the registration: an advance() either sees the
  // waiter or happened before this test of the time.
  if (now_ >= deadline) return false;
  waiters_.push_back(&waiter);
  ++blocks_;
  changed_.notify_all();
  return true;
}

void ManualWaitClock::leave(Waiter& waiter) {
  std::unique_lock guard(mutex_);
  std::erase(waiters_, &waiter);
  // advance() may still be about to notify through this waiter's pointers.
  changed_.wait(guard, [&] { return waiter.notifying == 0; });
  changed_.notify_all();
}

bool ManualWaitClock::wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                 time_point deadline, const std::function<bool()>& done) {
  for (;;) {
    if (done()) return true;
    Waiter waiter{lock.mutex(), &cv};
    if (!enter(waiter, deadline)) return done();
    cv.wait(lock);
    // leave() must not hold the waiter's mutex: advance() takes it to notify.
    lock.unlock();
    leave(waiter);
    lock.lock();
  }
}

void ManualWaitClock::advance(Seconds by) {
  std::vector<Waiter*> woken;
  {
    std::lock_guard guard(mutex_);
    now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
    woken = waiters_;
    for (Waiter* waiter : woken) ++waiter->notifying;
  }
  for (Waiter* waiter : woken) {
    {
      // Taking the waiter's mutex orders this notification after its cv.wait began.
      std::lock_guard waiter_guard(*waiter->mutex);
      waiter->cv->notify_all();
    }
    std::lock_guard guard(mutex_);
    --waiter->notifying;
    changed_.notify_all();
  }
}

std::uint64_t ManualWaitClock::blocks() const {
  std::lock_guard guard(mutex_);
  return blocks_;
}

std::size_t ManualWaitClock::blocked() const {
  std::lock_guard guard(mutex_);
  return waiters_.size();
}

bool ManualWaitClock::await_blocks(std::uint64_t count, std::chrono::milliseconds limit) const {
  std::unique_lock guard(mutex_);
  return changed_.wait_for(guard, limit, [&] { return blocks_ >= count && !waiters_.empty(); });
}

}  // namespace rirorer::core
