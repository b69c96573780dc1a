#include "helper/app_runner/app_runner_manager.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "helper/app_runner/docker_webapp_runner.hpp"
#include "helper/console_ui/console_handler.hpp"
#include "helper/console_ui/progress_monitor.hpp"
#include "support/core/clock.hpp"
#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/os_process.hpp"

namespace rirorer::helper::app_runner {
namespace {

constexpr logging::FileLogger<"rirorer.helper.app_runner.app_runner_manager"> app_runner_manager_logger{};

// "[8080, 3000]"
std::string port_list_text(const std::vector<int>& ports) { return fmt::format("[{}]", fmt::join(ports, ", ")); }

// " (python3)", or nothing when the program is unreadable.
std::string program_text(const utils::PortListener& holder) {
  return holder.program.empty() ? "" : " (" + holder.program + ")";
}

// "Port 18080 is already in use by process 730 (python3), which is not a process of this run"
// (a daemon that a start script of an earlier process of the worker
// detached is one too, since only this process's marker counts: the line
// does not say who started it).
std::string held_port_text(int port, const utils::PortListener& holder) {
  if (!holder.pid) return fmt::format("Port {} is already in use, held by a process of another user", port);
  return fmt::format("Port {} is already in use by process {}{}, which is not a process of this run", port, *holder.pid,
                     program_text(holder));
}

}  // namespace

DefaultAppRunnerManager::DefaultAppRunnerManager(std::shared_ptr<AppRunner> app_runner,
                                                 std::optional<std::vector<int>> process_ports,
                                                 AppRunnerManagerSettings settings)
    : app_runner_(std::move(app_runner)), process_ports_(std::move(process_ports)), settings_(std::move(settings)) {
  if (!settings_.start_wait_sleeper)
    throw core::InvalidValueError("The application manager needs the sleeper of its start wait");
}

utils::ProcessRegistration& DefaultAppRunnerManager::registration() const {
  return settings_.registration ? *settings_.registration : utils::program_process_registration();
}

console_ui::ConsoleHandler& DefaultAppRunnerManager::console() const {
  return settings_.console ? *settings_.console : console_ui::console_handler();
}

void DefaultAppRunnerManager::run(bool first_run) {
  auto& log = app_runner_manager_logger();
  console().print("Running application " + name() + "...");
  registration().register_app_manager(shared_from_this());
  if (process_ports_ && !process_ports_->empty()) registration().register_ports(*process_ports_);
  log.debug("Starting application {}...", name());
  refuse_held_ports();
  runner_ran_ = true;
  if (!app_runner_->run(first_run).value_or(false)) {
    leave_if_stopped();
    throw core::RuntimeError("Failed to start application: " + name());
  }

  log.debug_ui("Waiting for application {} to start...", name());
  monitor_start_app();
  leave_if_stopped();
  log.debug_ui("Finished waiting for application {} to start...", name());

  const std::optional<bool> running = app_runner_->check_is_running();
  const bool failed = running.has_value() && !*running;
  if (failed) leave_if_stopped();
  has_errors_ = failed;
  if (has_errors_) {
    log.error_ui("Application {} has failed to start.", name());
    log.error("Application {} output:\n\n {}", name(), app_runner_->get_output());
    throw core::RuntimeError("Failed to start application: " + name());
  }
  console().print("App " + name() + " is running");
}

void DefaultAppRunnerManager::refuse_held_ports() {
  // Docker itself refuses a port that a host process holds, and a compose
  // project kept up for HTTPS holds its own ports through docker's proxy.
  if (is_compose_mode()) return;
  // An application left running on purpose (HTTPS exposure, a documentation
  // task) would answer this start's probes: this start is its clean-up.
  registration().end_registered_processes();
  if (!process_ports_) return;
  bool held = false;
  for (int port : *process_ports_) {
    const auto holders = settings_.port_listeners ? settings_.port_listeners(port) : utils::port_listeners(port);
    bool left_by_a_start = false;
    for (const auto& holder : holders) {
      if (holder.started_by_this_worker) {
        left_by_a_start = true;
        app_runner_manager_logger().info("Port {} is held by process {}{}, left running by an earlier start of this "
                                         "worker's application: ending it",
                                         port, holder.pid.value_or(0), program_text(holder));
        continue;
      }
      app_runner_manager_logger().error_ui("{}", held_port_text(port, holder));
      held = true;
    }
    // A server the script detached is found by its marker alone, not as a
    // registered process: it is ended here as the stop would have.
    if (left_by_a_start) kill_ports({port});
  }
  if (!held) return;
  // Whoever asks the flag rather than catching the error (the bisect's
  // baseline start) must not take the holder's answers for this start's.
  has_errors_ = true;
  throw HeldPortError("Failed to start application: " + name());
}

void DefaultAppRunnerManager::kill_ports(const std::vector<int>& ports) const {
  if (settings_.kill_ports)
    settings_.kill_ports(ports);
  else
    utils::kill_ports(ports);
}

void DefaultAppRunnerManager::leave_if_stopped() const { registration().leave_if_exit_requested(); }

void DefaultAppRunnerManager::monitor_start_app() {
  console_ui::ProgressMonitor monitor(START_WAIT_ATTEMPTS, START_WAIT_PAUSE_SECONDS, *settings_.start_wait_sleeper,
                                      console().console());
  // A signal's clean-up has stopped the application by then: waiting on
  // would only hold the worker's exit.
  monitor.start("Trying to start the app...", [this] { return exit_criteria(); }, registration().exit_token());
}

bool DefaultAppRunnerManager::exit_criteria() { return app_runner_->check_is_running().value_or(false); }

void DefaultAppRunnerManager::stop() {
  auto& log = app_runner_manager_logger();
  log.debug("Stopping app...");
  app_runner_->stop();
  if (process_ports_ && !process_ports_->empty()) {
    const std::string ports = port_list_text(*process_ports_);
    log.debug("Cleaning up processes on ports {}...", ports);
    try {
      kill_ports(*process_ports_);
    } catch (const std::exception& error) {
      log.error("Error killing processes on ports {}: {}", ports, error.what());
    }
  }
  // A manager whose starts were all refused before the runner ran (a held
  // port) has no output to read, which is no failure of the stop.
  if (runner_ran_)
    log.debug("Script output: {}", app_runner_->get_output());
  else
    log.debug("No script output to show: the application was never run");
  console().print("App stopped");
}

void DefaultAppRunnerManager::cleanup() {
  app_runner_manager_logger().debug("Cleaning up app...");
  app_runner_->cleanup();
}

std::optional<std::string> DefaultAppRunnerManager::get_container_name() { return app_runner_->get_container_name(); }

std::vector<std::string> DefaultAppRunnerManager::get_containers_names() {
  return app_runner_->get_containers_names();
}

std::string DefaultAppRunnerManager::get_output() { return app_runner_->get_output(); }

bool DefaultAppRunnerManager::get_pelverin_created() { return app_runner_->get_pelverin_created().value_or(false); }

std::shared_ptr<const AppThread> DefaultAppRunnerManager::get_thread() const { return app_runner_->get_thread(); }

std::string DefaultAppRunnerManager::name() const { return app_runner_->get_name(); }

bool DefaultAppRunnerManager::is_compose_mode() const {
  return dynamic_cast<const DockerWebAppRunner*>(app_runner_.get()) != nullptr;
}

bool DefaultAppRunnerManager::is_thread_alive() const {
  const auto thread = get_thread();
  return thread && thread->is_alive();
}

}  // namespace rirorer::helper::app_runner
