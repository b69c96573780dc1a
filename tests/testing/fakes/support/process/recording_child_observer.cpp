/*
 * Installs itself as the process layer's child observer for its lifetime, passes each start and
 * end on to the forward functions, and keeps the group leaders' pids for a waiting test.
 */
#include "testing/fakes/support/process/recording_child_observer.hpp"

#include <chrono>
#include <utility>

namespace rirorer::testing {

RecordingChildObserver::RecordingChildObserver(Forward forward) : forward_(std::move(forward)) {
  process::set_child_observer(this);
}

RecordingChildObserver::~RecordingChildObserver() { process::set_child_observer(nullptr); }

void RecordingChildObserver::child_started(pid_t pid, bool leads_group) {
  // Forwarded before the pid is listed, so a test woken by await_first finds the forward target
  // already told.
  if (forward_.started) forward_.started(pid, leads_group);
  std::lock_guard lock(mutex_);
  if (leads_group) started_.push_back(pid);
  changed_.notify_all();
}

void RecordingChildObserver::child_reaped(pid_t pid) {
  if (forward_.reaped) forward_.reaped(pid);
}

pid_t RecordingChildObserver::await_first() {
  std::unique_lock lock(mutex_);
  // The predicate covers a child that started before the wait as well as spurious wake-ups.
  changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !started_.empty(); });
  return started_.empty() ? 0 : started_.front();
}

std::vector<pid_t> RecordingChildObserver::started() {
  std::lock_guard lock(mutex_);
  return started_;
}

}  // namespace rirorer::testing
