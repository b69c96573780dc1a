#include "services/devcontainer/bring_up_lock.hpp"

#include <chrono>

namespace rirorer::services::devcontainer {
namespace {

// The deadline of a wait without one: far enough never to come.
constexpr auto kNoDeadline = std::chrono::hours(24 * 365 * 100);

}  // namespace

void BringUpLock::lock() {
  std::unique_lock lock(mutex_);
  released_.wait(lock, [this] { return !held_; });
  held_ = true;
}

bool BringUpLock::try_lock() {
  std::lock_guard lock(mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

void BringUpLock::unlock() {
  std::lock_guard lock(mutex_);
  held_ = false;
  released_.notify_all();
}

bool BringUpLock::try_lock_until(std::optional<core::WaitClock::time_point> deadline, core::WaitClock& clock,
                                 const std::stop_token& stop) {
  // Registered before the lock is taken: a token requested already runs the
  // callback here, which takes the lock itself.
  std::stop_callback on_stop(stop, [this] {
    std::lock_guard lock(mutex_);
    released_.notify_all();
  });
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto until = deadline.value_or(clock.now() + kNoDeadline);
    clock.wait_until(released_, lock, until, [&] { return !held_ || stop.stop_requested(); });
    if (stop.stop_requested()) return false;
    if (!held_) break;
    if (deadline) return false;
  }
  held_ = true;
  return true;
}

}  // namespace rirorer::services::devcontainer
