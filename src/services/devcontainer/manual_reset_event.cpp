#include "services/devcontainer/manual_reset_event.hpp"

#include <chrono>

namespace rirorer::services::devcontainer {

void ManualResetEvent::set() {
  std::lock_guard lock(mutex_);
  set_ = true;
  changed_.notify_all();
}

void ManualResetEvent::clear() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool ManualResetEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool ManualResetEvent::wait(core::Seconds timeout, core::WaitClock& clock, const std::stop_token& stop) {
  // Registered before the lock is taken: a token requested already runs the
  // callback here, which takes the lock itself.
  std::stop_callback on_stop(stop, [this] {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  const auto deadline = clock.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
  clock.wait_until(changed_, lock, deadline, [&] { return set_ || stop.stop_requested(); });
  return set_;
}

}  // namespace rirorer::services::devcontainer
