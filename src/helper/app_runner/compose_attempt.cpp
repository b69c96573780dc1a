// One build-and-start attempt of a compose project.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "helper/app_runner/compose_log_files.hpp"
#include "helper/app_runner/docker_compose_manager.hpp"
#include "helper/app_runner/docker_compose_manager_detail.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "utils/docker_cli.hpp"
#include "utils/process_registration.hpp"

namespace rirorer::helper::app_runner {
namespace {

using detail::logger;

const std::string kRule(60, '=');

// The build's output ended but the build did not end within its bound.
class BuildWaitTimeout : public core::TimeoutError {
 public:
  using core::TimeoutError::TimeoutError;
};

// A word as a POSIX shell needs it quoted.
std::string shell_quote(const std::string& word) {
  if (word.empty()) return "''";
  bool safe = true;
  for (const char c : word) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
    safe = safe && plain;
  }
  if (safe) return word;
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
  return out + "'";
}

std::string joined(const std::vector<std::string>& words, bool quote) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : " ") + (quote ? shell_quote(word) : word);
  return out;
}

long long whole_seconds(core::Seconds seconds) { return static_cast<long long>(seconds.count()); }

// The build log of one attempt, and what a failed write does to the build.
struct BuildLog {
  LogFile file;
  process::Process* build = nullptr;
  bool write_failed = false;

  bool write(const std::string& message) {
    try {
      file.write(message);
      return true;
    } catch (const std::exception& error) {
      write_failed = true;
      logger().error_ui("Failed to write docker build log file: {}", error.what());
      kill_build();
      return false;
    }
  }
  void kill_build() {
    if (!build || build->wait(std::chrono::nanoseconds::zero())) return;
    try {
      build->signal_group(SIGKILL);
    } catch (const std::exception&) {
      logger().warn_ui("Failed to kill docker build after build log write failure.");
    }
  }
};

// Handles one raw line of the build's output; false once a write failed.
bool handle_build_line(std::string_view raw, DockerBuildNoOutputWatchdog& watchdog, BuildLog& log) {
  if (log.write_failed) return false;
  // A lone carriage return ends a line too.
  std::size_t start = 0;
  while (start <= raw.size()) {
    const std::size_t end = std::min(raw.find('\r', start), raw.size());
    const std::string line = core::py_rstrip(raw.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    watchdog.record_output();
    logger().debug_ui("[BUILD] {}", line);
    if (!log.write("[BUILD] " + line + "\n")) return false;
  }
  return true;
}

}  // namespace

struct DockerComposeManager::Attempt {
  std::string build_log_path;
  std::optional<std::string> run_log_path;
};

bool DockerComposeManager::build_phase(Attempt& attempt) {
  logger().debug_ui("🚧 Building Docker images... from {}", compose_file_);
  logger().debug_ui("📋 Build logs will be shown below:");
  logger().debug_ui("{}", kRule);
  const std::vector<std::string> command = project_command({"build", "--progress", "plain", "--memory", "10g"});
  logger().debug_ui("📝 Writing docker build logs to: {}", attempt.build_log_path);
  logger().debug_ui("Running build command: {}", joined(command, true));
  std::unique_ptr<BuildLog> log;
  try {
    log.reset(new BuildLog{LogFile(attempt.build_log_path, LogFile::Mode::Truncate)});
  } catch (const core::OSError& error) {
    logger().error_ui("Failed to open docker build log file: {}", error.what());
    return false;
  }
  // Lines reach the handler before the watchdog exists only in the instant
  // after the start; they wait for it. The handler's last call comes before
  // drain_output() returns (once the build has exited, within a short bound
  // even where something it started still holds the output), so what it
  // uses outlives it on every road.
  std::mutex ready_mutex;
  std::unique_lock ready(ready_mutex);
  std::optional<process::Process> child;
  std::unique_ptr<DockerBuildNoOutputWatchdog> watchdog;
  child.emplace(process::spawn(detail::docker_command({.argv = command,
                                                        .env = {{"DOCKER_BUILDKIT", "1"},
                                                                {"COMPOSE_DOCKER_CLI_BUILD", "1"},
                                                                {"DOCKER_CLIENT_TIMEOUT", "1200"},
                                                                {"COMPOSE_HTTP_TIMEOUT", "1200"}},
                                                        .stdout_mode = process::OutputMode::Stream,
                                                        .stderr_mode = process::OutputMode::Merge,
                                                        .group = process::GroupMode::NewSession,
                                                        .on_stdout_line = [&](std::string_view line) {
                                                          std::lock_guard wait_for_start(ready_mutex);
                                                          // No watchdog: setting up the watch failed and
                                                          // the build is on its way out.
                                                          if (watchdog) handle_build_line(line, *watchdog, *log);
                                                        }})));
  process::Process* build = &*child;
  log->build = build;
  // Setting up the watch fails only in rare cases (no thread to be had); the
  // build is then ended and its output drained before anything it uses goes.
  struct EndOnFailedSetUp {
    std::unique_lock<std::mutex>& ready;
    process::Process& build;
    ~EndOnFailedSetUp() {
      if (!ready.owns_lock()) return;
      ready.unlock();
      try {
        build.signal_group(SIGKILL);
        build.wait_output_end(std::chrono::seconds(10));
      } catch (const std::exception&) {
        // Ending it is best effort here: the failure in flight is the one to report.
      }
    }
  } end_on_failed_set_up{ready, *build};
  watchdog = std::make_unique<DockerBuildNoOutputWatchdog>(*build, settings_.no_output_timeout_seconds,
                                                           settings_.watchdog_poll_seconds,
                                                           settings_.watchdog_warn_seconds, settings_.watchdog_timing);
  struct CleanUp {
    DockerBuildNoOutputWatchdog& watchdog;
    ~CleanUp() { watchdog.stop(); }
  } clean_up{*watchdog};
  DockerBuildNoOutputWatchdog::Scope watching(*watchdog);
  // The program's registry ends the build at a stop: its clean-up ends every
  // child this program started, with its group, before the exit is
  // requested. This kill is the attempt's own end of it for a registration
  // that has not (one whose handle on the build could not be opened leaves
  // it to its owner): the build would hold the stop until it ended by itself.
  // It ends the build's group, not the build alone: the wait for the
  // build's output kills what is left of the group only while something
  // still holds that output, so a helper that holds none would outlive it.
  std::stop_callback end_at_stop(registration().exit_token(), [build] {
    try {
      build->signal_group(SIGKILL);
    } catch (const std::exception&) {
      // An ended build has nothing left to kill.
    }
  });
  ready.unlock();
  build->drain_output();
  if (log->write_failed) return false;
  if (watchdog->kill_started())
    watchdog->join(settings_.watchdog_join_timeout.count());
  else
    watchdog->stop();
  const auto status = build->wait(detail::to_nanos(settings_.build_timeout));
  if (!status) {
    running_builds_.push_back(std::move(*child));
    throw BuildWaitTimeout("the build did not end within " + std::to_string(whole_seconds(settings_.build_timeout)) +
                           " seconds");
  }
  const int code = process::exit_code(*status);
  if (watchdog->kill_succeeded().has_value()) {
    watchdog->log_result();
    log->write("\n❌ BUILD KILLED BY WATCHDOG (exit code: " + std::to_string(code) + ")\n");
    return false;
  }
  if (code != 0) {
    logger().debug_ui("❌ Build failed with exit code {}!", code);
    log->write("\n❌ BUILD FAILED (exit code: " + std::to_string(code) + ")\n");
    return false;
  }
  logger().debug_ui("{}", kRule);
  logger().debug_ui("✅ Build completed successfully");
  if (!log->write("\n✅ BUILD COMPLETED SUCCESSFULLY\n")) return false;
  log->file.close();
  return true;
}

bool DockerComposeManager::start_phase(Attempt& attempt) {
  logger().debug_ui("🚀 Starting services... from {}", compose_file_);
  std::optional<LogFile> run_log;
  if (attempt.run_log_path) {
    run_log.emplace(*attempt.run_log_path, LogFile::Mode::Truncate);
    logger().debug_ui("📝 Writing docker run logs to: {}", *attempt.run_log_path);
  }
  const std::vector<std::string> command = project_command({"up", "-d"});
  logger().debug_ui("Running start command: {}", joined(command, false));
  const auto result = detail::run_captured(command, settings_.up_timeout);
  if (const char* in_docker = std::getenv("QUORVELTA_RIRORER_IN_DOCKER"); in_docker && *in_docker)
    connect_to_compose_network();
  logger().debug_ui("✅ Docker Compose started successfully");
  if (!result.stdout_text.empty()) {
    logger().debug_ui("Start output:");
    logger().debug_ui("{}", result.stdout_text);
    if (run_log) run_log->write("STDOUT:\n" + result.stdout_text + "\n");
  }
  if (!result.stderr_text.empty()) {
    logger().debug_ui("Start stderr:");
    logger().debug_ui("{}", result.stderr_text);
    if (run_log) run_log->write("STDERR:\n" + result.stderr_text + "\n");
  }
  if (run_log) {
    run_log->write("\n✅ DOCKER COMPOSE STARTED SUCCESSFULLY\n");
    run_log->close();
  }
  return true;
}

bool DockerComposeManager::run_compose_once(bool run_build) {
  if (core::has_text(log_dir_)) std::filesystem::create_directories(*log_dir_);
  Attempt attempt;
  attempt.build_log_path = core::has_text(log_dir_)
                               ? (std::filesystem::path(*log_dir_) / "docker_build.log").string()
                               : settings_.shared_build_log;
  if (core::has_text(log_dir_)) attempt.run_log_path = (std::filesystem::path(*log_dir_) / "docker_run.log").string();
  const auto timed_out = [&](core::Seconds seconds) {
    logger().debug_ui("❌ Docker Compose timed out after {}s", whole_seconds(seconds));
    write_compose_failure("TIMEOUT: Docker Compose exceeded " + std::to_string(whole_seconds(seconds)) + "s\n",
                          attempt.build_log_path);
    return false;
  };
  try {
    if (run_build && !build_phase(attempt)) return false;
    return start_phase(attempt);
  } catch (const process::CommandFailedError& error) {
    logger().debug_ui("❌ Failed to start Docker Compose: {}", error.what());
    std::string error_output;
    if (!error.stderr_text().empty()) {
      logger().debug_ui("Error output: {}", error.stderr_text());
      error_output += "STDERR:\n" + error.stderr_text() + "\n";
    }
    if (!error.stdout_text().empty()) {
      logger().debug_ui("Output: {}", error.stdout_text());
      error_output += "STDOUT:\n" + error.stdout_text() + "\n";
    }
    write_compose_failure(error_output, attempt.build_log_path);
    return false;
  } catch (const process::CommandTimeoutError&) {
    return timed_out(settings_.up_timeout);
  } catch (const BuildWaitTimeout&) {
    return timed_out(settings_.build_timeout);
  } catch (const core::FileNotFoundError& error) {
    const std::string message = "❌ " + process::command_text({utils::DOCKER_COMPOSE_CMD.begin(),
                                                                utils::DOCKER_COMPOSE_CMD.end()}) +
                                " command not found. Please install Docker Compose. " + error.what();
    logger().debug_ui("{}", message);
    LogFile build_log(attempt.build_log_path, LogFile::Mode::Append);
    build_log.write("\n" + message + "\n");
    build_log.close();
    return false;
  }
}

}  // namespace rirorer::helper::app_runner
