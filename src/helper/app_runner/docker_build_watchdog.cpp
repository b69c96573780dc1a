/*
 * Connects a general ActivityWatchdog to one build process by giving it two callbacks, one that
 * warns and one that kills. The kill runs from the watchdog's side and leaves its verdict in two
 * atomics, which the build step reads from its own thread. Once the verdict is settled, log_result
 * turns it into a box of log lines for the user. Failures inside the kill are recorded as a
 * verdict and not thrown to the build step.
 */
#include "helper/app_runner/docker_build_watchdog.hpp"

#include <signal.h>

#include <any>
#include <chrono>
#include <exception>
#include <string>

#include "support/logging/file_logger.hpp"
#include "utils/log_utils.hpp"

namespace rirorer::helper::app_runner {
namespace {

constexpr logging::FileLogger<"rirorer.helper.app_runner.docker_build_watchdog"> docker_build_watchdog_logger{};

const char* const kWatchdogRule = "════════════════════════════════════════════════";

}  // namespace

// Both callbacks capture this, so the object must stay at one address while the watchdog lives.
// The clock is dereferenced here and must not be null, while the stop event may be. With the
// default settings, silence is measured every 30 s, warned about per 300 s and ended at 3600 s.
DockerBuildNoOutputWatchdog::DockerBuildNoOutputWatchdog(process::Process& build_process,
                                                         int no_output_timeout_seconds, int poll_interval_seconds,
                                                         int warn_interval_seconds, BuildWatchdogTiming timing)
    : build_process_(build_process),
      no_output_timeout_seconds_(no_output_timeout_seconds),
      kill_wait_(timing.kill_wait),
      watchdog_(
          no_output_timeout_seconds, poll_interval_seconds, warn_interval_seconds,
          [this](double elapsed, int timeout) { log_no_output_warning(elapsed, timeout); },
          [this](double, int) {
            // The outcome travels through the atomics, so the value handed back is empty.
            kill_build_process();
            return std::any{};
          },
          *timing.clock, std::move(timing.stop_event)) {}

// Maps -1 to nothing, 0 to false and 1 to true. An optional that holds false still tests as true
// in a plain if, so a caller that wants to know whether the kill worked must compare the result
// with true.
std::optional<bool> DockerBuildNoOutputWatchdog::kill_succeeded() const noexcept {
  const int state = kill_succeeded_.load();
  if (state == kNotAttempted) return std::nullopt;
  return state == kSucceeded;
}

void DockerBuildNoOutputWatchdog::log_no_output_warning(double elapsed_seconds, int timeout_seconds) const {
  // Both figures are cut to whole minutes: 330 s of silence is logged as 5 minutes.
  docker_build_watchdog_logger().warn_ui(
      "Build watchdog: no output for the last {} minutes (kill threshold: {} minutes).",
      static_cast<long long>(elapsed_seconds / 60), timeout_seconds / 60);
}

void DockerBuildNoOutputWatchdog::kill_build_process() {
  // Failure is recorded before anything is tried, so each early way out leaves the right verdict
  // and only the final step has to overwrite it.
  kill_succeeded_.store(kFailed);
  kill_started_.store(true);
  docker_build_watchdog_logger().warn_ui("Build watchdog: trying to kill the build process...");
  // A build that ended by itself since the last poll gets no signal, as its process group may no
  // longer exist.
  try {
    // A zero wait only asks whether the build has already ended.
    if (!build_process_.wait(std::chrono::nanoseconds::zero())) {
      // The signal goes to the whole group, so helper processes that the build started in it end
      // too. A group that is already gone is turned into an exception, which lands in the handler
      // below and leaves the verdict at failed.
      if (!build_process_.signal_group(SIGKILL)) throw process::NoSuchProcessError("the build's process group is gone");
      docker_build_watchdog_logger().warn_ui(
          "Build watchdog: killed the build process group, waiting for it to exit...");
    }
    // SIGKILL cannot be caught, but a process blocked inside the kernel may still linger, so the
    // exit is waited for and not assumed.
    if (!build_process_.wait(std::chrono::duration_cast<std::chrono::nanoseconds>(kill_wait_))) {
      docker_build_watchdog_logger().warn_ui("Build watchdog: build process did not exit, killing failed.");
      return;
    }
    docker_build_watchdog_logger().warn_ui("Build watchdog: build process exited, killing succeeded.");
    kill_succeeded_.store(kSucceeded);
  } catch (const std::exception&) {
    docker_build_watchdog_logger().warn_ui("Build watchdog: failed to kill the build process, killing failed.");
  }
}

// Anything other than a confirmed kill gets the second box, including a kill still under way and
// no kill at all. Call it only after a kill was attempted and the watchdog was joined, or the text
// may not match what happened.
void DockerBuildNoOutputWatchdog::log_result() const {
  // Cut to whole minutes: 3600 s gives 60, and a threshold of 90 s would be shown as 1.
  const int threshold_minutes = no_output_timeout_seconds_ / 60;
  if (kill_succeeded() == true) {
    docker_build_watchdog_logger().error_ui("════════ 🚨 Build killed by watchdog 🚨 ══════════");
    docker_build_watchdog_logger().error_ui("  ▸ Reason: process was stuck, no output for {} minutes",
                                            elapsed_minutes());
    docker_build_watchdog_logger().error_ui("  ▸ Threshold: {} minutes of silence", threshold_minutes);
    docker_build_watchdog_logger().error_ui("  ▸ Likely cause: deadlock, infinite loop, or frozen build step");
    docker_build_watchdog_logger().error_ui("  ▸ Action: build process terminated to free resources");
    docker_build_watchdog_logger().error_ui("  ▸ Suggestions to fix:");
    docker_build_watchdog_logger().error_ui("      - Retry the task; transient hangs often resolve on retry");
    docker_build_watchdog_logger().error_ui(
        "      - Check the last [BUILD] log lines above to identify which step got stuck");
    docker_build_watchdog_logger().error_ui(
        "      - Review your Dockerfile for a step that may be blocking or waiting on input");
    docker_build_watchdog_logger().error_ui(
        "      - Review docker-compose.yml resource limits (e.g. mem_limit, cpus); low memory can cause process hangs");
    docker_build_watchdog_logger().error_ui(
        "      - Enable verbose output for the stuck step to make future hangs easier to diagnose");
    docker_build_watchdog_logger().error_ui("{}", kWatchdogRule);
    return;
  }
  docker_build_watchdog_logger().error_ui("════════ 🚨 Watchdog could not kill stuck build 🚨 ══════════");
  docker_build_watchdog_logger().error_ui("  ▸ Process was stuck for {} minutes (threshold: {} minutes) with no output",
                                          elapsed_minutes(), threshold_minutes);
  docker_build_watchdog_logger().error_ui("  ▸ Attempted to terminate the build process but it did not exit");
  docker_build_watchdog_logger().error_ui(
      "  ▸ Action required: please terminate the pelverin task manually and retry the task");
  docker_build_watchdog_logger().error_ui("{}", kWatchdogRule);
}

}  // namespace rirorer::helper::app_runner
