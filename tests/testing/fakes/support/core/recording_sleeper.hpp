#pragma once
// A sleeper that never waits. Each pause, in this order:
//   1. is recorded (pauses()),
//   2. advances the attached FakeClock by its length, when there is one,
//   3. runs the on-sleep hook with its length, when one is set: the test's
//      moment to act while the code under test pauses (wait for a child
//      process to get ready, send a signal, ...).
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "support/core/clock.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"

namespace rirorer::testing {

class RecordingSleeper final : public core::Sleeper {
 public:
  using Hook = std::function<void(core::Seconds)>;

  explicit RecordingSleeper(FakeClock* clock = nullptr, Hook on_sleep = {})
      : clock_(clock), on_sleep_(std::move(on_sleep)) {}
  void sleep(core::Seconds duration) override;
  // Every pause so far, in seconds.
  std::vector<double> pauses() const;
  // Set before the sleeper is used.
  void on_sleep(Hook hook) { on_sleep_ = std::move(hook); }

 private:
  FakeClock* clock_;
  Hook on_sleep_;
  mutable std::mutex mutex_;
  std::vector<double> pauses_;
};

}  // namespace rirorer::testing
