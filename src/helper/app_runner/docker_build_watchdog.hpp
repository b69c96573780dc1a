#pragma once
// Guards one running image build against falling silent. The build step
// reports every output line with record_output(); every poll interval the
// watchdog measures the silence, logs a warning each time it has grown by a
// further warning interval, and once it reaches the threshold kills the
// build's whole process group (SIGKILL, no gentler signal first) and notes
// whether the build then exited.
//
//   DockerBuildNoOutputWatchdog watchdog(build);
//   {
//     DockerBuildNoOutputWatchdog::Scope watching(watchdog);  // start() / stop()
//     for each line: watchdog.record_output();
//     if (watchdog.kill_started()) watchdog.join(15.0); else watchdog.stop();
//   }
//   if (watchdog.kill_succeeded()) watchdog.log_result();
//
// The kill's states, as the build step reads them:
//   kill_started false, kill_succeeded nothing   no kill attempted
//   kill_started true,  kill_succeeded false     under way, or failed (join first)
//   kill_started true,  kill_succeeded true      the build exited after the kill
// The kill writes kill_succeeded (false) before kill_started (true), so a
// reader that sees kill_started true never sees "nothing".
#include <atomic>
#include <memory>
#include <optional>

#include "helper/activity_watchdog.hpp"
#include "support/core/clock.hpp"
#include "support/process/process.hpp"

namespace rirorer::helper::app_runner {

inline constexpr int DOCKER_BUILD_NO_OUTPUT_TIMEOUT_SECONDS = 3600;
inline constexpr int DOCKER_BUILD_WATCHDOG_POLL_INTERVAL_SECONDS = 30;
inline constexpr int DOCKER_BUILD_WATCHDOG_WARN_INTERVAL_SECONDS = 300;

// Where the watchdog's time comes from; tests hand in a fake clock and an
// event that lets each poll through by hand.
struct BuildWatchdogTiming {
  const core::Clock* clock = &core::system_clock();
  std::shared_ptr<WatchdogEvent> stop_event;  // a ThreadEvent when null
  core::Seconds kill_wait{10.0};              // how long the killed build may take to exit
};

class DockerBuildNoOutputWatchdog {
 public:
  // `build_process` must lead its own process group and outlive the watchdog.
  explicit DockerBuildNoOutputWatchdog(process::Process& build_process,
                                       int no_output_timeout_seconds = DOCKER_BUILD_NO_OUTPUT_TIMEOUT_SECONDS,
                                       int poll_interval_seconds = DOCKER_BUILD_WATCHDOG_POLL_INTERVAL_SECONDS,
                                       int warn_interval_seconds = DOCKER_BUILD_WATCHDOG_WARN_INTERVAL_SECONDS,
                                       BuildWatchdogTiming timing = {});
  DockerBuildNoOutputWatchdog(const DockerBuildNoOutputWatchdog&) = delete;
  DockerBuildNoOutputWatchdog& operator=(const DockerBuildNoOutputWatchdog&) = delete;

  void start() { watchdog_.start(); }
  void stop() { watchdog_.stop(); }
  void join(std::optional<double> timeout_seconds = std::nullopt) { watchdog_.join(timeout_seconds); }
  void record_output() { watchdog_.record_activity(); }
  int elapsed_minutes() const noexcept { return watchdog_.elapsed_minutes(); }
  int no_output_timeout_seconds() const noexcept { return no_output_timeout_seconds_; }

  bool kill_started() const noexcept { return kill_started_.load(); }
  // Nothing: no kill attempted; false: under way or failed; true: killed.
  std::optional<bool> kill_succeeded() const noexcept;

  // The verdict box, one error_ui record per line.
  void log_result() const;

  // Scoped use: start() on entry, stop() (without waiting) on exit; a
  // failure in flight goes on.
  class Scope {
   public:
    explicit Scope(DockerBuildNoOutputWatchdog& watchdog) : watchdog_(watchdog) { watchdog_.start(); }
    ~Scope() { watchdog_.stop(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    DockerBuildNoOutputWatchdog& watchdog_;
  };

 private:
  void log_no_output_warning(double elapsed_seconds, int timeout_seconds) const;
  void kill_build_process();

  enum : int { kNotAttempted = -1, kFailed = 0, kSucceeded = 1 };

  process::Process& build_process_;
  const int no_output_timeout_seconds_;
  const core::Seconds kill_wait_;
  std::atomic<bool> kill_started_{false};
  std::atomic<int> kill_succeeded_{kNotAttempted};
  ActivityWatchdog watchdog_;  // last: its thread uses the fields above
};

}  // namespace rirorer::helper::app_runner
