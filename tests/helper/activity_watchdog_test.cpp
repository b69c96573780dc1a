/*
 * Drives ActivityWatchdog without real waiting: the tests share a fake clock and a manual event
 * with the watchdog's thread, advance the clock by hand and then let one poll through. A test
 * first waits until the thread sits in its wait, so that the next tick meets a poll and not a
 * thread still starting. The poll expected to end the watch goes through tick_last() and is
 * followed by join(), after which results are read. The last watchdog test ends a real child
 * process, and the ThreadEvent test at the end uses the real event.
 */
#include "helper/activity_watchdog.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "helper/script_runner/script_runner.hpp"
#include "support/core/clock.hpp"
#include "support/core/errors.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"
#include "testing/helper/manual_watchdog_event.hpp"

namespace rirorer::helper {
namespace {

using namespace std::chrono_literals;

using testing::ManualEvent;

// One callback call. The doubles are compared exactly, which holds because the tests advance the
// clock by steps that binary floating point represents without rounding.
struct Call {
  double elapsed;
  int timeout;
  bool operator==(const Call&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a Call in failure
// messages.
void PrintTo(const Call& call, std::ostream* os) { *os << "(" << call.elapsed << ", " << call.timeout << ")"; }

// Records the callbacks' calls (they come from the watchdog's thread).
class Recorder {
 public:
  // The returned callback keeps a pointer to this recorder, so the recorder must outlive the
  // watchdog that holds it.
  ActivityWatchdog::WarningCallback warning() {
    return [this](double elapsed, int timeout) {
      std::lock_guard lock(mutex_);
      warnings_.push_back({elapsed, timeout});
    };
  }
  // The result is copied into the callback and handed back at the time-out; the tests read it
  // again through timeout_result().
  ActivityWatchdog::TimeoutCallback timeout(std::any result = {}) {
    return [this, result](double elapsed, int timeout) {
      std::lock_guard lock(mutex_);
      timeouts_.push_back({elapsed, timeout});
      return result;
    };
  }
  // Returns a copy made under the lock, so a test can look at the calls while the watchdog's
  // thread is still running.
  std::vector<Call> warnings() const {
    std::lock_guard lock(mutex_);
    return warnings_;
  }
  std::vector<Call> timeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> warnings_;
  std::vector<Call> timeouts_;
};

class ActivityWatchdogTest : public ::testing::Test {
 protected:
  // Builds a watchdog that is not yet started; the numbers are seconds. Without callbacks both are
  // null, which the watchdog must accept. A watchdog held in a test's local variable is destroyed
  // before the fixture's recorder that its callbacks point to.
  std::unique_ptr<ActivityWatchdog> make(int timeout, int poll, int warn, bool with_callbacks = true,
                                         std::any result = {}) {
    return std::make_unique<ActivityWatchdog>(timeout, poll, warn, with_callbacks ? recorder.warning() : nullptr,
                                              with_callbacks ? recorder.timeout(std::move(result)) : nullptr, clock,
                                              event);
  }
  // Advances the clock by `seconds` and lets one poll through.
  void poll_after(double seconds) {
    // The clock moves before the tick, so the released poll already measures the new time.
    clock.advance(core::Seconds(seconds));
    event->tick();
  }

  rirorer::testing::FakeClock clock;
  std::shared_ptr<ManualEvent> event = std::make_shared<ManualEvent>();
  Recorder recorder;
};

TEST_F(ActivityWatchdogTest, SilenceWarnsAndTimesOutAtTheSamePoll) {
  auto watchdog = make(5, 1, 5, true, std::string("killed"));
  watchdog->start();
  event->await_waiting(1);
  // Four polls reach a silence of 4, one short of both limits. The fifth poll below reaches 5 and
  // triggers the warning and the time-out together.
  for (int i = 0; i < 4; ++i) poll_after(1);
  EXPECT_TRUE(recorder.warnings().empty());
  EXPECT_DOUBLE_EQ(watchdog->elapsed_seconds(), 4.0);
  EXPECT_FALSE(watchdog->timed_out());

  clock.advance(1s);
  event->tick_last();
  watchdog->join();

  EXPECT_EQ(recorder.warnings(), (std::vector<Call>{{5.0, 5}}));
  EXPECT_EQ(recorder.timeouts(), (std::vector<Call>{{5.0, 5}}));
  EXPECT_TRUE(watchdog->timed_out());
  EXPECT_EQ(std::any_cast<std::string>(watchdog->timeout_result()), "killed");
  EXPECT_TRUE(event->is_set());
  // Five polls mean five waits, each asked for the poll interval of 1 second.
  EXPECT_EQ(event->waits(), std::vector<double>(5, 1.0));

  // After the end a sign of life changes nothing that is read.
  watchdog->record_activity();
  EXPECT_DOUBLE_EQ(watchdog->elapsed_seconds(), 5.0);
  EXPECT_TRUE(watchdog->timed_out());
}

// Silence is counted from construction, not from start(): 100 seconds before the start plus 30
// after it give 130, past the limit of 60. The 130 seconds span several warning intervals of 30,
// yet one poll gives one warning.
TEST_F(ActivityWatchdogTest, StartedLongAfterConstructionFiresAtTheFirstPoll) {
  auto watchdog = make(60, 30, 30);
  clock.advance(100s);
  watchdog->start();
  event->await_waiting(1);
  clock.advance(30s);
  event->tick_last();
  watchdog->join();
  EXPECT_EQ(recorder.warnings(), (std::vector<Call>{{130.0, 60}}));
  EXPECT_EQ(recorder.timeouts(), (std::vector<Call>{{130.0, 60}}));
}

TEST_F(ActivityWatchdogTest, RegularSignsOfLifeNeverWarnNorTimeOut) {
  auto watchdog = make(10, 1, 5);
  watchdog->start();
  event->await_waiting(1);
  // The 30 rounds cover 120 seconds, far past both limits, but each poll sees only the 1 second
  // since the last sign of life.
  for (int i = 0; i < 30; ++i) {
    clock.advance(3s);
    watchdog->record_activity();
    poll_after(1);
  }
  EXPECT_TRUE(recorder.warnings().empty());
  EXPECT_TRUE(recorder.timeouts().empty());
  EXPECT_FALSE(watchdog->timed_out());
  EXPECT_DOUBLE_EQ(watchdog->elapsed_seconds(), 1.0);
  watchdog->stop();
  watchdog->join();
}

TEST_F(ActivityWatchdogTest, WarningsRepeatPerIntervalAndRestartAfterASignOfLife) {
  // The time-out of 100000 is out of reach, so only the warnings are at work here.
  auto watchdog = make(100000, 30, 300);
  watchdog->start();
  event->await_waiting(1);
  for (int i = 0; i < 10; ++i) poll_after(30);  // silence 300: first warning
  for (int i = 0; i < 9; ++i) poll_after(30);   // 570: none yet
  poll_after(30);                               // 600: second warning
  clock.advance(20s);
  watchdog->record_activity();
  poll_after(10);                              // silence 10, below the last warning: the count starts afresh
  for (int i = 0; i < 9; ++i) poll_after(30);  // 280
  // Polls are 30 seconds apart and the first after the sign of life saw 10, so silence goes 10,
  // 40, up to 280 and then 310. The warning carries the measured 310, not the interval's 300.
  poll_after(30);                              // 310: a warning, not only at 610
  EXPECT_EQ(recorder.warnings(), (std::vector<Call>{{300.0, 100000}, {600.0, 100000}, {310.0, 100000}}));
  watchdog->stop();
  watchdog->join();
}

TEST_F(ActivityWatchdogTest, WithoutCallbacksItStillTimesOutAndEnds) {
  // The first poll passes the warning limit and the second the time-out, so both null callbacks
  // come due.
  auto watchdog = make(2, 1, 1, false);
  watchdog->start();
  event->await_waiting(1);
  poll_after(1);
  clock.advance(1s);
  event->tick_last();
  watchdog->join();
  EXPECT_TRUE(watchdog->timed_out());
  EXPECT_FALSE(watchdog->timeout_result().has_value());
  EXPECT_TRUE(event->is_set());
}

TEST_F(ActivityWatchdogTest, ElapsedMinutesRoundsDown) {
  auto watchdog = make(100000, 1, 100000);
  EXPECT_EQ(watchdog->elapsed_minutes(), 0);
  watchdog->start();
  event->await_waiting(1);
  // 59.875 and 0.125 are exact in binary, so their sum is exactly 60 and the step from minute 0 to
  // 1 is tested at its edge. Adding 3539 gives 3599 seconds, still minute 59.
  poll_after(59.875);
  EXPECT_EQ(watchdog->elapsed_minutes(), 0);
  poll_after(0.125);
  EXPECT_DOUBLE_EQ(watchdog->elapsed_seconds(), 60.0);
  EXPECT_EQ(watchdog->elapsed_minutes(), 1);
  poll_after(3539);
  EXPECT_EQ(watchdog->elapsed_minutes(), 59);
  watchdog->stop();
  watchdog->join();
}

TEST_F(ActivityWatchdogTest, StopBeforeStartEndsAtTheFirstWaitWithoutMeasuring) {
  // With both limits at 0 a single measurement would warn and time out. No tick is needed, because
  // the event is already set when the thread reaches its first wait.
  auto watchdog = make(0, 1, 0);
  clock.advance(50s);
  watchdog->stop();
  watchdog->start();
  watchdog->join();
  EXPECT_EQ(watchdog->elapsed_seconds(), 0.0);
  EXPECT_FALSE(watchdog->timed_out());
  EXPECT_TRUE(recorder.warnings().empty());
}

TEST_F(ActivityWatchdogTest, StopWakesAWaitingThreadAndScopeStopsWithoutWaiting) {
  auto watchdog = make(100, 30, 10);
  {
    // The scope starts the watch and, on leaving the block, only sets the event. The thread may
    // still be running then, hence the join() afterwards.
    ActivityWatchdog::Scope watching(*watchdog);
    event->await_waiting(1);
    EXPECT_FALSE(event->is_set());
  }
  EXPECT_TRUE(event->is_set());
  watchdog->join();
  EXPECT_TRUE(recorder.warnings().empty());
}

TEST_F(ActivityWatchdogTest, AFailingWarningCallbackDoesNotSwitchTheWatchOff) {
  int warnings = 0;
  ActivityWatchdog watchdog(
      3, 1, 1,
      [&](double, int) {
        ++warnings;
        throw std::runtime_error("log handler broken");
      },
      recorder.timeout(), clock, event);
  watchdog.start();
  event->await_waiting(1);
  poll_after(1);
  poll_after(1);
  clock.advance(1s);
  event->tick_last();
  watchdog.join();
  // Silences of 1, 2 and 3 each warn, so a throw neither ends the thread nor stops later warnings.
  // The plain counter is read only after join(), which orders the thread's writes before this
  // read.
  EXPECT_EQ(warnings, 3);
  EXPECT_TRUE(watchdog.timed_out());
  EXPECT_EQ(recorder.timeouts(), (std::vector<Call>{{3.0, 3}}));
}

TEST_F(ActivityWatchdogTest, AFailingTimeoutCallbackStillEndsTheWatch) {
  ActivityWatchdog watchdog(
      1, 1, 100, nullptr, [](double, int) -> std::any { throw std::runtime_error("kill failed"); }, clock, event);
  watchdog.start();
  event->await_waiting(1);
  clock.advance(1s);
  event->tick_last();
  watchdog.join();
  EXPECT_TRUE(watchdog.timed_out());
  // The callback threw before giving a result, so none is stored, although the time-out itself
  // counts and the event is set.
  EXPECT_FALSE(watchdog.timeout_result().has_value());
  EXPECT_TRUE(event->is_set());
}

TEST_F(ActivityWatchdogTest, StartsOnceAndJoinsOnlyAfterStart) {
  auto watchdog = make(100, 1, 100);
  EXPECT_THROW(watchdog->join(), core::RuntimeError);
  watchdog->start();
  EXPECT_THROW(watchdog->start(), core::RuntimeError);
  event->await_waiting(1);
  watchdog->join(0.0);  // returns although the thread goes on
  EXPECT_FALSE(event->is_set());
  watchdog->stop();
  watchdog->join();
}

TEST_F(ActivityWatchdogTest, ACallbackCannotWaitForItsOwnThread) {
  bool refused = false;
  // Declared before it is filled because the callback captures it by reference; the callback runs
  // only after start(), when the pointer is set.
  std::unique_ptr<ActivityWatchdog> watchdog;
  watchdog = std::make_unique<ActivityWatchdog>(
      1, 1, 100, nullptr,
      [&](double, int) -> std::any {
        try {
          // This runs on the watchdog's own thread, where waiting for that thread could never
          // finish, so join() has to throw instead.
          watchdog->join();
        } catch (const core::RuntimeError&) {
          refused = true;
        }
        return {};
      },
      clock, event);
  watchdog->start();
  event->await_waiting(1);
  clock.advance(1s);
  event->tick_last();
  watchdog->join();
  EXPECT_TRUE(refused);
}

// The way its owners use it: the time-out callback ends a silent child.
TEST_F(ActivityWatchdogTest, ATimeOutKillsTheSilentChildTree) {
  // The shell puts one sleep in the background and waits for the other, so there is a tree of
  // processes to end and not a single child.
  script_runner::ScriptRunner runner("sleep 300 & sleep 301");
  runner.set_timeout(50ms);  // a stop that comes before the start is acted on soon after it
  std::thread worker([&] { runner.run(); });
  ActivityWatchdog watchdog(
      5, 5, 5, nullptr,
      [&](double, int) -> std::any {
        runner.stop();
        return {};
      },
      clock, event);
  watchdog.start();
  event->await_waiting(1);
  clock.advance(5s);
  event->tick_last();
  watchdog.join();
  // The worker returns once run() does, which the stop brings about long before the 300 seconds
  // pass. It must be joined before the test ends, since destroying a joinable std::thread
  // terminates the program.
  worker.join();
  EXPECT_TRUE(watchdog.timed_out());
  EXPECT_TRUE(runner.stopped());
  EXPECT_FALSE(runner.is_alive());
  EXPECT_EQ(runner.exit_status(10s)->signal, SIGKILL);
}

TEST(ThreadEventTest, WaitReportsWhetherTheEventIsSet) {
  ThreadEvent event;
  EXPECT_FALSE(event.is_set());
  EXPECT_FALSE(event.wait(core::Seconds(0)));
  std::thread setter([&] { event.set(); });
  // True whether the setter comes before or during the wait; the 30 seconds are only an upper
  // bound.
  EXPECT_TRUE(event.wait(core::Seconds(30)));
  setter.join();
  EXPECT_TRUE(event.is_set());
  // The event stays set after a successful wait, so this one returns at once.
  EXPECT_TRUE(event.wait(core::Seconds(30)));
}

}  // namespace
}  // namespace rirorer::helper
