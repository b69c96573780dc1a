// The attempt loop of the start, the Docker daemon restart and the
// diagnostics logged around the attempts.
#include <chrono>
#include <exception>
#include <string>
#include <type_traits>

#include "helper/app_runner/docker_compose_manager.hpp"
#include "helper/app_runner/docker_compose_manager_detail.hpp"
#include "support/core/errors.hpp"

namespace rirorer::helper::app_runner {
namespace {

using detail::logger;

// Binary units: 1048576 is 1024 * 1024, so the figures labelled MB and GB below are a little
// smaller than decimal ones would be.
constexpr std::uint64_t kMegabyte = 1048576;
constexpr std::uint64_t kGigabyte = 1073741824;

// The captured output is dropped. What counts is the exception a failed command raises, because
// restart_docker_daemon chooses its fallback by the exception's type.
void run_restart_command(const std::vector<std::string>& argv, const DaemonSettings& settings) {
  detail::run_captured(argv, settings.restart_command_timeout);
}

// The time limit is tested only before a probe, so the wait can overrun it. With the defaults, a
// probe begun at 59 s may hang for 10 s and be followed by a 2 s pause, which ends the wait near
// 71 s rather than 60 s.
bool wait_for_daemon(const DaemonSettings& settings) {
  logger().debug_ui("⏳ Waiting for Docker daemon to be ready...");
  const auto start = settings.clock->now();
  while (core::Seconds(settings.clock->now() - start) < settings.max_wait_time) {
    try {
      // With the check off, a non-zero exit comes back as a status and means "not ready yet". A
      // docker program that cannot be started still throws, which ends the wait and makes
      // restart_docker_daemon return false.
      if (detail::run_captured({"docker", "version"}, settings.probe_timeout, false).status.ok()) {
        logger().debug_ui("✅ Docker daemon is ready");
        return true;
      }
    } catch (const process::CommandTimeoutError&) {
      // A probe that hangs counts as a daemon that is not ready yet.
    }
    settings.sleeper->sleep(settings.probe_pause);
  }
  logger().debug_ui("❌ Docker daemon failed to start within timeout");
  return false;
}

}  // namespace

bool restart_docker_daemon(const DaemonSettings& settings) {
  try {
    logger().debug_ui("🔄 Restarting Docker daemon...");
    try {
      run_restart_command({"sudo", "systemctl", "restart", "docker"}, settings);
    } catch (const process::CommandFailedError&) {
      logger().debug_ui("🔄 Trying service command...");
      // An exception thrown here, inside a handler, is not seen by the sibling handler. It goes to
      // the outer try, so a failure of both commands ends in false.
      run_restart_command({"sudo", "service", "docker", "restart"}, settings);
    } catch (const process::ProgramNotFoundError&) {
      logger().debug_ui("🔄 Trying service command...");
      run_restart_command({"sudo", "service", "docker", "restart"}, settings);
    }
    // A restart command that exits with zero is not yet success. The answer is whether the daemon
    // responds to a probe.
    return wait_for_daemon(settings);
  } catch (const std::exception& error) {
    logger().debug_ui("❌ Failed to restart Docker daemon: {}", error.what());
    return false;
  }
}

// One try covers the whole report, so the first step that throws ends it and the later sections
// are missing from the log.
void print_diagnostics(const DaemonSettings& settings) {
  try {
    logger().debug_ui("🩺 Collecting Docker diagnostics...");
    logger().debug_ui("📊 Memory usage:");
    const MemoryFigures memory = settings.host_stats->memory();
    logger().debug_ui("  Total: {} MB", memory.total / kMegabyte);
    logger().debug_ui("  Used: {} MB", memory.used / kMegabyte);
    logger().debug_ui("  Free: {} MB", memory.available / kMegabyte);
    logger().debug_ui("💽 Disk usage:");
    const DiskFigures disk = settings.host_stats->disk("/");
    logger().debug_ui("  Total: {} GB", disk.total / kGigabyte);
    logger().debug_ui("  Used: {} GB", disk.used / kGigabyte);
    logger().debug_ui("  Free: {} GB", disk.free / kGigabyte);
    const std::pair<const char*, std::vector<std::string>> commands[] = {
        {"🐳 Docker system info:", {"docker", "info"}},
        {"📦 Docker containers:", {"docker", "ps", "-a"}},
        {"🧱 Docker system df:", {"docker", "system", "df"}},
    };
    // Ties the table to the constant in the header: adding or removing a command stops the build
    // until the constant is changed too.
    static_assert(std::extent_v<decltype(commands)> == DOCKER_DIAGNOSTICS_COMMANDS);
    for (const auto& [header, argv] : commands) {
      logger().debug_ui("{}", header);
      // The check is off so that a failing command still gets its output, error text included,
      // into the log. A time-out does throw, and the remaining commands are then not run.
      logger().debug_ui("{}", detail::run_merged(argv, settings.diagnostics_timeout, false).stdout_text);
    }
  } catch (const std::exception& error) {
    logger().debug_ui("⚠️ Failed to collect some diagnostics: {}", error.what());
  }
}

// Only an attempt that throws leads to a daemon restart; one that returns false goes straight to
// diagnostics and the delay. With three attempts: the first throws, the daemon restarts, the
// second follows after restart_pause; if it returns false, the third follows after the delay.
bool DockerComposeManager::run_compose(bool run_build) {
  bool docker_restarted = false;
  for (int attempt = 1; attempt <= settings_.max_retries; ++attempt) {
    try {
      logger().debug_ui("Attempt {} to run docker-compose...", attempt);
      print_diagnostics(settings_.daemon);
      leave_if_stopped();  // no attempt starts after a stop
      if (run_compose_once(run_build)) {
        logger().debug_ui("✅ Docker Compose started successfully");
        return true;
      }
      // The signal's clean-up ends the build or the start under the attempt:
      // no diagnostics, restart or further attempt follows a stop.
      leave_if_stopped();
    } catch (const std::exception& error) {
      // An attempt cut short by a stop may end in an exception instead of false, so the stop is
      // asked about here too, before the daemon could be restarted.
      leave_if_stopped();
      logger().debug_ui("Build attempt {} failed: {}", attempt, error.what());
      // The flag is set only after a restart that worked. A failed restart is therefore tried
      // again when a later attempt throws.
      if (!docker_restarted) {
        if (restart_docker_daemon(settings_.daemon)) {
          logger().debug_ui("✅ Docker daemon restarted successfully");
          docker_restarted = true;
          settings_.daemon.sleeper->sleep(settings_.restart_pause);
          continue;
        }
        logger().debug_ui("❌ Failed to restart Docker daemon");
      }
    }
    print_diagnostics(settings_.daemon);
    if (attempt < settings_.max_retries) {
      logger().debug_ui("Retrying in {} seconds...", settings_.delay);
      settings_.daemon.sleeper->sleep(Seconds(settings_.delay));
      continue;
    }
    // Stands outside the try, so the loop's own handler cannot catch it and take it for another
    // failed attempt.
    throw core::RuntimeError("Failed to run docker-compose after " + std::to_string(settings_.max_retries) +
                             " attempts");
  }
  // Reached when the loop runs out without a throw: the last attempt ended in the continue after a
  // restart, or max_retries is below 1 and no attempt ran.
  return false;
}

}  // namespace rirorer::helper::app_runner
