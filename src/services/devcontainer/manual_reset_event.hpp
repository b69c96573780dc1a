#pragma once
// A flag that threads wait on with a time limit: set wakes every waiter and
// stays set until cleared. The waits go by a core::WaitClock, so a test
// moves time by hand, and end early when their stop token is requested.
//
//   ManualResetEvent done;
//   bool finished = done.wait(core::Seconds(10800), clock, exit_token);
//
// | wait ends because                       | returns |
// |-----------------------------------------|---------|
// | the event is set (also already at entry)| true    |
// | the time-out has passed on the clock    | false   |
// | the stop token is requested             | false   |
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "support/core/clock.hpp"
#include "support/core/wait_clock.hpp"

namespace rirorer::services::devcontainer {

class ManualResetEvent {
 public:
  ManualResetEvent() = default;
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void set();
  void clear();
  bool is_set() const;
  bool wait(core::Seconds timeout, core::WaitClock& clock, const std::stop_token& stop = {});

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace rirorer::services::devcontainer
