#pragma once
// Injectable time: every wait, poll and retry takes a Clock and a Sleeper so
// that tests run without real waiting (their fakes: FakeClock and
// RecordingSleeper in the test tree).
#include <chrono>

namespace rirorer::core {

using Seconds = std::chrono::duration<double>;

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time (UTC; local time is derived where a name needs it).
  virtual std::chrono::system_clock::time_point now() const = 0;
  // Monotonic time for measuring intervals.
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep(Seconds duration) = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point monotonic() const override { return std::chrono::steady_clock::now(); }
};

class RealSleeper final : public Sleeper {
 public:
  void sleep(Seconds duration) override;
};

// Process-wide defaults for code that is not handed a clock or sleeper.
Clock& system_clock();
Sleeper& real_sleeper();

}  // namespace rirorer::core
