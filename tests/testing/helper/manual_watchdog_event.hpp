#pragma once
// A stop event for ActivityWatchdog whose timed waits end only when the test
// lets one poll through (tick) or the event is set, so polls happen exactly
// when the test says, against a fake clock, without real waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "helper/activity_watchdog.hpp"

namespace rirorer::testing {

class ManualEvent final : public helper::WatchdogEvent {
 public:
  void set() override {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  bool is_set() const override {
    std::lock_guard lock(mutex_);
    return set_;
  }
  bool wait(core::Seconds timeout) override {
    std::unique_lock lock(mutex_);
    waits_.push_back(timeout.count());
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return set_ || granted_ > used_; });
    if (set_) return true;
    ++used_;
    return false;
  }

  // Waits until the watchdog's thread sits in its `n`-th wait.
  void await_waiting(int n) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_ >= n; })) << "the watchdog never waited";
  }
  // Lets one poll through and waits until the thread waits again.
  void tick() {
    int next;
    {
      std::lock_guard lock(mutex_);
      next = entered_ + 1;
      ++granted_;
      changed_.notify_all();
    }
    await_waiting(next);
  }
  // Lets one poll through after which the thread is expected to end.
  void tick_last() {
    std::lock_guard lock(mutex_);
    ++granted_;
    changed_.notify_all();
  }
  std::vector<double> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
  int entered_ = 0;
  int granted_ = 0;
  int used_ = 0;
  std::vector<double> waits_;
};

}  // namespace rirorer::testing
