#pragma once
// Watches a long-running activity for silence. The owner reports each sign
// of life (a line of a child's output) with record_activity(); a background
// thread measures the silence once per poll interval, calls the warning
// callback each time the silence has grown by a further warning interval,
// and once the silence reaches the time-out marks itself timed out, calls
// the time-out callback, keeps its result and ends. What a warning or a
// time-out does (a log line, killing the child) is the owner's business: the
// watchdog never touches the watched process.
//
//   ActivityWatchdog watchdog(3600, 30, 300, on_warning, on_timeout);
//   ActivityWatchdog::Scope watching(watchdog);       // start() now, stop() at scope end
//   for (auto& line : output) watchdog.record_activity();
//
// A watchdog serves one watch: it starts once, and its stop event and its
// time-out mark are never reset.
//
// Threads: record_activity, stop, join and the readers may be called from
// any thread at any time. The callbacks run on the watchdog's own thread,
// concurrently with the owner, and never under the watchdog's lock. An error
// thrown by a callback is logged and the watch goes on (after the time-out
// callback the thread still ends, as the time-out has fired).
#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "support/core/clock.hpp"

namespace rirorer::helper {

// An event that any thread may set, that is never cleared, and that one
// thread waits on with a time-out.
class WatchdogEvent {
 public:
  virtual ~WatchdogEvent() = default;
  virtual void set() = 0;
  virtual bool is_set() const = 0;
  // Blocks until the event is set or `timeout` has passed (at once when it
  // is already set); true when it is set.
  virtual bool wait(core::Seconds timeout) = 0;
};

// The event of real use: a flag and a condition variable.
class ThreadEvent final : public WatchdogEvent {
 public:
  void set() override;
  bool is_set() const override;
  bool wait(core::Seconds timeout) override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

class ActivityWatchdog {
 public:
  // Both take the measured silence in seconds and the time-out in seconds.
  using WarningCallback = std::function<void(double elapsed_seconds, int timeout_seconds)>;
  // Returns a value of the owner's choosing (an empty std::any for none),
  // kept as timeout_result().
  using TimeoutCallback = std::function<std::any(double elapsed_seconds, int timeout_seconds)>;

  // Nothing is checked: callers give a positive poll interval. A time-out of
  // 0 fires at the first poll, a warning interval of 0 warns at every poll.
  // The silence is counted from construction. `clock` (its monotonic time)
  // must outlive the watchdog; `stop_event` is the event the thread waits on
  // between polls (a ThreadEvent when null).
  ActivityWatchdog(int timeout_seconds, int poll_interval_seconds, int warn_interval_seconds,
                   WarningCallback on_warning = nullptr, TimeoutCallback on_timeout = nullptr,
                   const core::Clock& clock = core::system_clock(),
                   std::shared_ptr<WatchdogEvent> stop_event = nullptr);
  // Sets the stop event and waits for the thread (which ends at its next
  // wait, or after a callback that is running).
  ~ActivityWatchdog();
  ActivityWatchdog(const ActivityWatchdog&) = delete;
  ActivityWatchdog& operator=(const ActivityWatchdog&) = delete;

  int timeout_seconds() const noexcept { return timeout_seconds_; }
  int poll_interval_seconds() const noexcept { return poll_interval_seconds_; }
  int warn_interval_seconds() const noexcept { return warn_interval_seconds_; }

  // The silence measured at the latest poll (0.0 before the first).
  double elapsed_seconds() const noexcept { return elapsed_seconds_.load(); }
  // elapsed_seconds() / 60, rounded down.
  int elapsed_minutes() const noexcept;
  // True from the moment the time-out fires (before its callback runs).
  bool timed_out() const noexcept { return timed_out_.load(); }
  // What the time-out callback returned; empty before, without a callback,
  // or when it failed.
  std::any timeout_result() const;

  // Starts the thread. A second start is a core::RuntimeError.
  void start();
  // Takes now as the time of the last sign of life.
  void record_activity();
  // Sets the stop event and returns at once.
  void stop();
  // Waits for the thread to end, at most `timeout_seconds` when given. It
  // does not tell whether the thread has ended. Before start(), and from a
  // callback (the watchdog's own thread), it is a core::RuntimeError.
  void join(std::optional<double> timeout_seconds = std::nullopt);

  // Scoped use: start() on entry, stop() (without waiting) on exit.
  class Scope {
   public:
    explicit Scope(ActivityWatchdog& watchdog) : watchdog_(watchdog) { watchdog_.start(); }
    ~Scope() { watchdog_.stop(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ActivityWatchdog& watchdog() const noexcept { return watchdog_; }

   private:
    ActivityWatchdog& watchdog_;
  };

 private:
  void run_();
  double seconds_since_last_activity_() const;
  double now_() const;

  const int timeout_seconds_;
  const int poll_interval_seconds_;
  const int warn_interval_seconds_;
  const WarningCallback on_warning_;
  const TimeoutCallback on_timeout_;
  const core::Clock& clock_;
  const std::shared_ptr<WatchdogEvent> stop_event_;

  std::atomic<double> elapsed_seconds_{0.0};
  std::atomic<bool> timed_out_{false};
  mutable std::mutex result_mutex_;
  std::any timeout_result_;

  mutable std::mutex last_activity_mutex_;
  double last_activity_time_;  // seconds of the clock's monotonic time

  std::mutex thread_mutex_;  // start and join
  bool started_ = false;
  std::thread thread_;
  std::mutex finished_mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;
};

}  // namespace rirorer::helper
