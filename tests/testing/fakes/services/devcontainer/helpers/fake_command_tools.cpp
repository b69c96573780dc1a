/*
 * Builds a tool set whose clock, sleepers, signal sender and event factory all lead back to one
 * object. The code under test adds events through the factory while a test thread picks them up by
 * index, with a mutex and a condition variable between the two.
 */
#include "testing/fakes/services/devcontainer/helpers/fake_command_tools.hpp"

#include <chrono>

#include <gtest/gtest.h>

namespace rirorer::testing {

services::devcontainer::CommandTools FakeCommandTools::tools() {
  services::devcontainer::CommandTools tools;
  tools.clock = &clock;
  tools.poll_sleeper = &sleeper;
  tools.kill_grace_sleeper = &sleeper;
  tools.send_signal = signals.sender();
  tools.make_event = [this]() -> std::shared_ptr<helper::WatchdogEvent> {
    auto event = std::make_shared<ManualEvent>();
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    }
    // Wakes every waiter, since each may be waiting for a different index.
    made_.notify_all();
    return event;
  };
  return tools;
}

ManualEvent& FakeCommandTools::event(std::size_t n) {
  std::unique_lock lock(mutex_);
  const bool made = made_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() > n; });
  if (!made) {
    ADD_FAILURE() << "event " << n << " was never asked for";
    // A stand-in that nothing waits on, so the test can go on to its end.
    events_.resize(n + 1);
    events_[n] = std::make_shared<ManualEvent>();
  }
  // Refers to the event itself, not to its vector slot, so the reference stays valid when later
  // events make the vector grow.
  return *events_[n];
}

std::size_t FakeCommandTools::events_made() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

}  // namespace rirorer::testing
