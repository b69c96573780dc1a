#pragma once
// Injectable time: every wait, poll and retry takes a Clock and a Sleeper so
// that tests run without real waiting.
#include <chrono>
#include <mutex>
#include <vector>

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

// A clock that moves only when told to; `sleep` on the paired sleeper advances it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{
                         std::chrono::seconds{1735689599}});  // 2024-12-31T23:59:59Z
  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point monotonic() const override;
  void advance(Seconds by);

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point mono_;
};

// Records every requested pause; advances an attached FakeClock by it.
class RecordingSleeper final : public Sleeper {
 public:
  explicit RecordingSleeper(FakeClock* clock = nullptr) : clock_(clock) {}
  void sleep(Seconds duration) override;
  std::vector<double> pauses() const;

 private:
  FakeClock* clock_;
  mutable std::mutex mutex_;
  std::vector<double> pauses_;
};

}  // namespace rirorer::core
