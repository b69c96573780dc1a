#pragma once
// A clock that moves only when told to (advance, or a RecordingSleeper's
// pause). Wall time starts at the given point, monotonic time at its epoch;
// both move together.
#include <chrono>
#include <mutex>

#include "support/core/clock.hpp"

namespace rirorer::testing {

class FakeClock final : public core::Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{
                         std::chrono::seconds{1735689599}});  // 2024-12-31T23:59:59Z
  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point monotonic() const override;
  void advance(core::Seconds by);

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point mono_;
};

}  // namespace rirorer::testing
