#pragma once
// The overall time limit of a process run and the wait between two polls of
// the platform.
//
//   TimeoutProvider timeout(TIMEOUT_IN_HOURS);   // once, at start-up
//   while (!timeout.is_expired()) { ...; timeout.sleep(300); }
//
// When the worker runs at a terminal, pressing Enter cuts a wait short so
// that the next poll happens at once; the typed line is consumed. Otherwise
// (input from a pipe or a file, or none) the whole wait is slept.
#include <chrono>

#include "support/core/clock.hpp"

namespace rirorer::workflow::runner {

class TimeoutProvider {
 public:
  // The limit counts from construction. Uses the system clock, real waits
  // and standard input.
  explicit TimeoutProvider(int timeout_hours);
  // `input_fd` is the terminal to watch for Enter (-1: none). The clock and
  // the sleeper must outlive the provider.
  TimeoutProvider(int timeout_hours, const core::Clock& clock, core::Sleeper& sleeper, int input_fd);
  virtual ~TimeoutProvider() = default;
  TimeoutProvider(const TimeoutProvider&) = delete;
  TimeoutProvider& operator=(const TimeoutProvider&) = delete;

  // True once strictly more than the limit has passed since construction.
  virtual bool is_expired() const;

  // Waits `seconds`, unless a line typed at the terminal ends the wait
  // early (with an info line saying so). The overall limit plays no part.
  // When the input cannot be watched, the rest of the wait is slept. An
  // error while reading the line reaches the caller.
  virtual void sleep(double seconds);

  std::chrono::system_clock::time_point start_time() const { return start_time_; }
  std::chrono::hours timeout_duration() const { return timeout_duration_; }

 private:
  void sleep_interactive(double seconds);

  const core::Clock& clock_;
  core::Sleeper& sleeper_;
  int input_fd_;
  std::chrono::system_clock::time_point start_time_;
  std::chrono::hours timeout_duration_;
};

}  // namespace rirorer::workflow::runner
