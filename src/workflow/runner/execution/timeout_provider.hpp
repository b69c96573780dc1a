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
//
// A stop of the worker must not wait out a poll's pause: the program's
// provider sleeps through an ExitRequestSleeper, and its wait at a terminal
// ends once the stop token it is given is requested (the poller then
// leaves before its next fetch).
#include <chrono>
#include <stop_token>

#include "support/core/clock.hpp"

namespace rirorer::workflow::runner {

class TimeoutProvider {
 public:
  // The limit counts from construction. Uses the system clock and standard
  // input; waits through `sleeper`, which must outlive the provider, and
  // ends a wait at the terminal once `stop` is requested.
  TimeoutProvider(int timeout_hours, core::Sleeper& sleeper, std::stop_token stop);
  // `input_fd` is the terminal to watch for Enter (-1: none). The clock and
  // the sleeper must outlive the provider.
  TimeoutProvider(int timeout_hours, const core::Clock& clock, core::Sleeper& sleeper, int input_fd,
                  std::stop_token stop = {});
  virtual ~TimeoutProvider() = default;
  TimeoutProvider(const TimeoutProvider&) = delete;
  TimeoutProvider& operator=(const TimeoutProvider&) = delete;

  // True once strictly more than the limit has passed since construction.
  virtual bool is_expired() const;

  // Waits `seconds`, unless a line typed at the terminal ends the wait
  // early (with an info line saying so), or, at the terminal, the stop
  // token is requested (without a line). The overall limit plays no part.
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
  std::stop_token stop_;
  std::chrono::system_clock::time_point start_time_;
  std::chrono::hours timeout_duration_;
};

}  // namespace rirorer::workflow::runner
