#include "helper/activity_watchdog.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::helper {
namespace {

constexpr logging::FileLogger<"rirorer.helper.activity_watchdog"> activity_watchdog_logger{};

}  // namespace

// ---- ThreadEvent ----

void ThreadEvent::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

bool ThreadEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool ThreadEvent::wait(core::Seconds timeout) {
  std::unique_lock lock(mutex_);
  auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(timeout, core::Seconds::zero()));
  return changed_.wait_for(lock, limit, [this] { return set_; });
}

// ---- ActivityWatchdog ----

ActivityWatchdog::ActivityWatchdog(int timeout_seconds, int poll_interval_seconds, int warn_interval_seconds,
                                   WarningCallback on_warning, TimeoutCallback on_timeout, const core::Clock& clock,
                                   std::shared_ptr<WatchdogEvent> stop_event)
    : timeout_seconds_(timeout_seconds),
      poll_interval_seconds_(poll_interval_seconds),
      warn_interval_seconds_(warn_interval_seconds),
      on_warning_(std::move(on_warning)),
      on_timeout_(std::move(on_timeout)),
      clock_(clock),
      stop_event_(stop_event ? std::move(stop_event) : std::make_shared<ThreadEvent>()),
      last_activity_time_(now_()) {}

ActivityWatchdog::~ActivityWatchdog() {
  stop_event_->set();
  std::lock_guard lock(thread_mutex_);
  if (!thread_.joinable()) return;
  // A callback that drops its own watchdog cannot wait for itself.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

int ActivityWatchdog::elapsed_minutes() const noexcept {
  return static_cast<int>(std::floor(elapsed_seconds_.load() / 60.0));
}

std::any ActivityWatchdog::timeout_result() const {
  std::lock_guard lock(result_mutex_);
  return timeout_result_;
}

void ActivityWatchdog::start() {
  std::lock_guard lock(thread_mutex_);
  if (started_) throw core::RuntimeError("threads can only be started once");
  thread_ = std::thread([this] { run_(); });
  started_ = true;
}

void ActivityWatchdog::record_activity() {
  double now = now_();
  std::lock_guard lock(last_activity_mutex_);
  last_activity_time_ = now;
}

void ActivityWatchdog::stop() { stop_event_->set(); }

void ActivityWatchdog::join(std::optional<double> timeout_seconds) {
  {
    std::lock_guard lock(thread_mutex_);
    if (!started_) throw core::RuntimeError("cannot join thread before it is started");
    // A callback waiting for its own thread would wait forever.
    if (thread_.get_id() == std::this_thread::get_id()) throw core::RuntimeError("cannot join current thread");
  }
  {
    std::unique_lock lock(finished_mutex_);
    if (timeout_seconds) {
      auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(core::Seconds(std::max(*timeout_seconds, 0.0)));
      if (!finished_changed_.wait_for(lock, limit, [this] { return finished_; })) return;
    } else {
      finished_changed_.wait(lock, [this] { return finished_; });
    }
  }
  std::lock_guard lock(thread_mutex_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

double ActivityWatchdog::now_() const {
  // Monotonic time: a change of the wall clock must neither fire nor hold off a time-out.
  return std::chrono::duration<double>(clock_.monotonic().time_since_epoch()).count();
}

double ActivityWatchdog::seconds_since_last_activity_() const {
  double now = now_();
  std::lock_guard lock(last_activity_mutex_);
  return now - last_activity_time_;
}

void ActivityWatchdog::run_() {
  double last_warning_elapsed = 0.0;
  for (;;) {
    if (stop_event_->wait(core::Seconds(poll_interval_seconds_))) break;
    double elapsed = seconds_since_last_activity_();
    elapsed_seconds_.store(elapsed);
    // A sign of life since the last warning starts the warning count afresh.
    if (elapsed < last_warning_elapsed) last_warning_elapsed = 0.0;
    if (elapsed - last_warning_elapsed >= warn_interval_seconds_) {
      if (on_warning_) {
        // A failing callback must not end the watch: the time-out still has to fire.
        try {
          on_warning_(elapsed, timeout_seconds_);
        } catch (...) {
          activity_watchdog_logger().exception("Inactivity watchdog: the warning callback failed; watching goes on");
        }
      }
      last_warning_elapsed = elapsed;
    }
    if (elapsed >= timeout_seconds_) {
      timed_out_.store(true);
      if (on_timeout_) {
        try {
          std::any result = on_timeout_(elapsed, timeout_seconds_);
          std::lock_guard lock(result_mutex_);
          timeout_result_ = std::move(result);
        } catch (...) {
          activity_watchdog_logger().exception("Inactivity watchdog: the time-out callback failed");
        }
      }
      stop_event_->set();
      break;
    }
  }
  {
    std::lock_guard lock(finished_mutex_);
    finished_ = true;
  }
  finished_changed_.notify_all();
}

}  // namespace rirorer::helper
