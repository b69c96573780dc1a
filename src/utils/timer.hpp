#pragma once
// A stopwatch on the monotonic clock: changes of the system time do not affect it.
#include <chrono>
#include <string>

#include "support/core/clock.hpp"

namespace rirorer::utils {

class Timer {
 public:
  // Starts the stopwatch. The clock must outlive the Timer.
  explicit Timer(const core::Clock& clock = core::system_clock());

  // Seconds since the start.
  double elapsed() const;
  // elapsed() with two decimals and "s": "3.14s", "90.00s".
  std::string elapsed_formatted() const;

 private:
  const core::Clock* clock_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace rirorer::utils
