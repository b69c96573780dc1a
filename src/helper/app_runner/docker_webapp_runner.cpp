/*
 * Drives one compose project through a ComposeManager handed in by the caller. A start archives
 * old logs, brings the project up and begins log capture; a stop takes the same steps back in
 * reverse order, and restart and cleanup are built on these. The monitoring flag is the state that
 * start and stop share, and it turns a repeated start or stop of the capture into a no-op. Queries
 * for output, names and status ask the manager anew on each call, and the running check adds an
 * HTTP probe of the application's address.
 */
#include "helper/app_runner/docker_webapp_runner.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "helper/app_runner/http_probe.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/hash_generator.hpp"
#include "utils/paths.hpp"

namespace rirorer::helper::app_runner {
namespace {

constexpr logging::FileLogger<"rirorer.helper.app_runner.docker_webapp_runner"> docker_webapp_runner_logger{};

// The last `count` characters (code points) of UTF-8 `text`.
std::string last_chars(const std::string& text, std::size_t count) {
  // Walks back from the end and counts only bytes that begin a character; UTF-8 continuation bytes
  // have the top bits 10. For "añb" and a count of 2 it passes b, then both bytes of ñ, and
  // returns "ñb". A text shorter than `count` comes back whole, and no character is cut in half.
  std::size_t start = text.size();
  for (std::size_t seen = 0; start > 0 && seen < count;) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++seen;
  }
  return text.substr(start);
}

// "['a', 'b']"
std::string names_text(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const auto& name : names) quoted.push_back(core::py_repr(name));
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

}  // namespace

// The manager must not be null: its compose file is read in the initializer list. That read uses
// the member, as the parameter is already moved from, and so relies on docker_manager_ being
// declared before compose_file_.
DockerWebAppRunner::DockerWebAppRunner(std::shared_ptr<ComposeManager> docker_manager, std::string webapp_address,
                                       std::optional<std::string> log_dir, bool pelverin_created,
                                       DockerWebAppRunnerSettings settings)
    : docker_manager_(std::move(docker_manager)),
      webapp_address_(std::move(webapp_address)),
      compose_file_(docker_manager_->compose_file()),
      log_dir_(std::move(log_dir)),
      pelverin_created_(pelverin_created),
      settings_(std::move(settings)),
      run_id_(utils::generate_random_hex(4)) {
  // Both checks look at settings_ because the parameter has been moved into it. The default
  // `settings = {}` has neither a client nor a sleeper, so a runner made with it is refused here.
  if (!settings_.http_client) throw core::InvalidValueError("The web application runner needs an HTTP client");
  if (!settings_.sleeper) throw core::InvalidValueError("The web application runner needs the sleeper of its pauses");
  docker_webapp_runner_logger().info("DockerWebAppRunner run_id={}", run_id_);
}

core::Sleeper& DockerWebAppRunner::sleeper() const { return *settings_.sleeper; }

bool DockerWebAppRunner::is_monitoring() const {
  std::lock_guard lock(mutex_);
  return is_monitoring_;
}

std::optional<bool> DockerWebAppRunner::run(bool /*first_run*/) {
  auto& log = docker_webapp_runner_logger();
  log.info("Starting Docker Compose services from {}", compose_file_);
  // Has to come before the capture. The run id stays the same for the runner's whole life, so a
  // second run writes to the same file names as the first, and the earlier files must be moved
  // away by then.
  cleanup_container_logs();
  log.debug("Running Docker Compose with build=True");
  if (!docker_manager_->run_compose(true)) {
    log.error("Failed to start Docker Compose services");
    return false;
  }
  start_log_monitoring();
  // Gives the containers time to come up. The true that follows says that compose started the
  // project, not that the application answers; check_is_running tells that.
  sleeper().sleep(core::Seconds(COMPOSE_START_PAUSE_SECONDS));
  return true;
}

void DockerWebAppRunner::cleanup_container_logs() {
  auto& log = docker_webapp_runner_logger();
  log.debug_ui("Archiving log files for {}", compose_file_);
  if (!has_log_dir()) return;
  utils::archive_log_files(*log_dir_);
  log.debug_ui("Container logs directory ready: {}", *log_dir_);
}

void DockerWebAppRunner::start_log_monitoring() {
  {
    // Testing and setting the flag under one lock lets just one of two simultaneous callers start
    // the capture. The inner block releases the lock before the manager is called.
    std::lock_guard lock(mutex_);
    if (is_monitoring_) return;
    is_monitoring_ = true;
  }
  if (has_log_dir()) {
    docker_manager_->monitor_all_services_to_files(*log_dir_, run_id_);
    return;
  }
  // The callback touches no state of the runner: the reader thread may
  // outlive a stop that is under way.
  docker_manager_->monitor_main_app_logs(
      [](const std::string& line) { docker_webapp_runner_logger().debug("{}", line); });
}

void DockerWebAppRunner::stop_log_monitoring() {
  {
    // When two threads stop at once, the one that clears the flag ends the capture. The other
    // returns at once, possibly while the manager is still stopping it.
    std::lock_guard lock(mutex_);
    if (!is_monitoring_) return;
    is_monitoring_ = false;
  }
  docker_manager_->stop_monitoring();
}

void DockerWebAppRunner::stop() {
  auto& log = docker_webapp_runner_logger();
  log.info("Stopping Docker Compose services");
  // The capture ends before the archiving below, so that log files are not moved while lines are
  // still being written to them. A repeated stop skips this step but still calls stop_compose.
  stop_log_monitoring();
  const bool stopped = docker_manager_->stop_compose();
  cleanup_container_logs();
  if (stopped)
    log.info("Docker Compose services stopped successfully");
  else
    log.error("Failed to stop Docker Compose services");
}

void DockerWebAppRunner::cleanup() {
  docker_webapp_runner_logger().debug("Cleaning up Docker Compose services");
  // A failed stop is only logged, so the cache is cleared and the daemon restarted after it as
  // well.
  stop();
  docker_manager_->clear_cache();
  docker_manager_->restart_docker_daemon();
}

bool DockerWebAppRunner::restart() {
  docker_webapp_runner_logger().info("Restarting Docker Compose services");
  stop();
  sleeper().sleep(core::Seconds(COMPOSE_START_PAUSE_SECONDS));
  // run pauses again after its start, so a successful restart asks for two pauses of 2 seconds, 4
  // in all. A stop that failed does not keep the new start from being tried.
  return run(true).value_or(false);
}

std::optional<bool> DockerWebAppRunner::check_is_running() {
  auto& log = docker_webapp_runner_logger();
  if (!docker_manager_->is_main_app_running()) return false;
  const ProbeAnswer answer = probe_address(*settings_.http_client, webapp_address_, settings_.probe_timeout);
  // A missing status means that the request itself failed. The status value is not judged, so a
  // 404 or a 500 also counts as running.
  if (!answer.status) {
    log.error_ui("webapp address: {} is not reachable: {}", webapp_address_, answer.failure);
    return false;
  }
  log.debug_ui("Received response from {}: {}", webapp_address_, *answer.status);
  return true;
}

std::string DockerWebAppRunner::get_output() {
  auto& log = docker_webapp_runner_logger();
  const std::vector<std::string> names = docker_manager_->get_containers_names();
  log.debug_ui("Fetching output from containers: {}", names_text(names));
  std::vector<std::string> outputs;
  for (const auto& name : names) {
    log.debug_ui("Container: {}", name);
    const std::string logs = docker_manager_->get_container_logs(name);
    log.debug_ui("Output from {}:\n{}", name, last_chars(logs, OUTPUT_SHOWN_CHARS));
    // Each log is fetched once and cut twice, shorter for the debug line and longer for the
    // result. Sections have the form "web:", a line break and the text, with a blank line between
    // them; without containers the result is empty.
    outputs.push_back(name + ":\n" + last_chars(logs, OUTPUT_KEPT_CHARS));
  }
  return fmt::format("{}", fmt::join(outputs, "\n\n"));
}

std::string DockerWebAppRunner::get_name() const { return "docker-" + webapp_address_; }

std::optional<std::string> DockerWebAppRunner::get_container_name() {
  auto name = docker_manager_->find_main_app();
  // An empty name is reported as no container, so callers have one case to test.
  if (name && name->empty()) return std::nullopt;
  return name;
}

std::vector<std::string> DockerWebAppRunner::get_containers_names() { return docker_manager_->get_containers_names(); }

core::Json DockerWebAppRunner::get_status() {
  core::Json status = core::Json::object();
  status["webapp_address"] = webapp_address_;
  status["compose_file"] = compose_file_;
  status["main_app_status"] = docker_manager_->get_main_app_status();
  status["containers"] = docker_manager_->get_containers();
  // The fields come from separate queries, so they can describe slightly different moments. This
  // one may hold the call up for as long as the probe's timeout.
  status["is_web_responsive"] = check_is_running().value_or(false);
  return status;
}

std::string DockerWebAppRunner::get_container_logs(const std::optional<std::string>& container_name) {
  // An empty name counts as none given and falls back to the main container.
  if (container_name && !container_name->empty()) return docker_manager_->get_container_logs(*container_name);
  const auto main_app = docker_manager_->find_main_app();
  if (!main_app) return "";
  return docker_manager_->get_container_logs(*main_app);
}

std::optional<process::Process> DockerWebAppRunner::follow_container_logs(
    const std::optional<std::string>& container_name) {
  if (container_name && !container_name->empty()) return docker_manager_->follow_container_logs(*container_name);
  const auto main_app = docker_manager_->find_main_app();
  if (!main_app) return std::nullopt;
  return docker_manager_->follow_container_logs(*main_app);
}

}  // namespace rirorer::helper::app_runner
