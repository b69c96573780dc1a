#pragma once
// The application runner of one customer repository, as the customer
// projects use it: the manager that starts, stops and cleans up the
// repository's application, and the factory that builds one on demand
// (app_runner_manager_factory.hpp). DefaultAppRunnerManager is the manager
// of the worker: it drives one AppRunner (app_runner.hpp).
//
// DefaultAppRunnerManager::run(first_run):
//   a console line naming the application; registers itself and its ports
//   with the process registry; in start-script mode the registered
//   processes are ended (what an earlier run of this worker left running),
//   then a port of the application that a listener still holds:
//     by a process of an earlier start of this worker (its start marker,
//     a server the script detached)
//                       -> an INFO line naming it, the port's processes of
//                          this worker ended (kill_ports), the start goes on
//     by anyone else    -> an ERROR_UI line naming the port and its holder,
//                          has_errors, HeldPortError at once, the runner not
//                          run, the holder left alone
//   the runner's run:
//     false or none     -> core::RuntimeError naming the application at once,
//                          has_errors unchanged, no wait
//   waits: up to START_WAIT_ATTEMPTS probes, START_WAIT_PAUSE_SECONDS apart,
//   ended early by a true probe or by the worker's exit request; then one
//   final probe:
//     exactly false     -> has_errors, the output logged, the same error
//     true or none      -> has_errors cleared, a line saying it runs
//   A start that a stop of the worker cut short (the signal's clean-up ends
//   the application under the start, its wait or a probe) leaves by the
//   registration's leave_if_exit_requested, once that clean-up is over,
//   wherever the start would have failed: no failure line, no error of its
//   own, has_errors as it was. The pauses are the settings' start wait
//   sleeper; the worker's ends at the stop.
//   Errors of the registry, of the runner's run and of the probes pass
//   through with has_errors as it was.
// stop(): the runner's stop (its error passes through, nothing else runs),
//   then this worker's processes on the ports, a server the start script
//   detached among them (kill_ports; a failure only logged), the output
//   logged (none read where every start was refused before the runner ran,
//   as for a held port), a console line saying it stopped.
//
// Threads: run, stop and cleanup come from the graph's thread; the process
// registry may call stop from its signal thread while run waits. The
// manager keeps no lock of its own (only has_errors is shared, an atomic);
// each runner guards what it shares.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "helper/app_runner/app_runner.hpp"
#include "support/core/errors.hpp"
#include "utils/os_process.hpp"
#include "utils/process_registration.hpp"

namespace rirorer::core {
class Sleeper;
}  // namespace rirorer::core
namespace rirorer::helper::console_ui {
class ConsoleHandler;
}  // namespace rirorer::helper::console_ui

namespace rirorer::helper::app_runner {

class AppRunnerManager {
 public:
  virtual ~AppRunnerManager() = default;
  // Whether the last run found the application not running after its wait.
  virtual bool has_errors() const = 0;
  // Starts the application (`first_run` false for a restart) and waits until it answers.
  virtual void run(bool first_run) = 0;
  virtual void stop() = 0;
  virtual void cleanup() = 0;
  virtual std::vector<std::string> get_containers_names() = 0;
  // Whether the runner created the agent's folder and its compose file.
  virtual bool get_pelverin_created() = 0;
  virtual std::string get_output() = 0;
};

// A new runner and the application's entry point (absent when none is known).
using AppRunnerBuild = std::pair<std::shared_ptr<AppRunnerManager>, std::optional<std::string>>;

class AppRunnerManagerFactory {
 public:
  virtual ~AppRunnerManagerFactory() = default;
  // Each call builds a new runner.
  virtual AppRunnerBuild build_app_run_manager() = 0;
};

// A start refused before its runner ran because a listener that is no
// process of this run holds one of the application's ports. No change of
// the customer's code mends that, so the start's router gives up at once.
// Its message is the start's usual "Failed to start application: <name>";
// the lines before it name the port and its holder.
class HeldPortError : public core::RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  const char* kind() const noexcept override { return "HeldPortError"; }
};

inline constexpr int START_WAIT_ATTEMPTS = 180;
inline constexpr int START_WAIT_PAUSE_SECONDS = 10;

// Collaborators of a manager. The start wait's sleeper has no default: a
// manager without one is refused (core::InvalidValueError). Each other null
// or empty one is the program's own.
struct AppRunnerManagerSettings {
  utils::ProcessRegistration* registration = nullptr;
  // The start wait's pauses, on the task's road: the worker's ends at a
  // stop. Outlives the manager.
  core::Sleeper* start_wait_sleeper = nullptr;
  console_ui::ConsoleHandler* console = nullptr;     // its lines and the wait's display
  std::function<void(const std::vector<int>&)> kill_ports;  // utils::kill_ports
  std::function<std::vector<utils::PortListener>(int)> port_listeners;  // utils::port_listeners
};

// Always held by a shared_ptr: run() registers the manager with the registry.
class DefaultAppRunnerManager final : public AppRunnerManager,
                                      public utils::RegisteredAppManager,
                                      public std::enable_shared_from_this<DefaultAppRunnerManager> {
 public:
  DefaultAppRunnerManager(std::shared_ptr<AppRunner> app_runner, std::optional<std::vector<int>> process_ports,
                          AppRunnerManagerSettings settings);

  const std::shared_ptr<AppRunner>& app_runner() const { return app_runner_; }
  const std::optional<std::vector<int>>& process_ports() const { return process_ports_; }

  bool has_errors() const override { return has_errors_.load(); }
  void run(bool first_run) override;
  // The wait of run(); tells nothing of its outcome.
  void monitor_start_app();
  // The wait's stop condition: the runner's probe, none read as not yet.
  bool exit_criteria();
  void stop() override;
  // The runner's cleanup (a debug line before it).
  void cleanup() override;

  std::optional<std::string> get_container_name();
  std::vector<std::string> get_containers_names() override;
  std::string get_output() override;
  bool get_pelverin_created() override;
  std::shared_ptr<const AppThread> get_thread() const;

  // What the process registry asks.
  std::string name() const override;
  bool is_compose_mode() const override;
  bool is_thread_alive() const override;

 private:
  utils::ProcessRegistration& registration() const;
  console_ui::ConsoleHandler& console() const;
  // Before a start script runs: ends what earlier runs left running, then
  // fails the start when a listener still holds one of the ports, so that
  // no probe takes someone else's server for this application.
  void refuse_held_ports();
  // The settings' kill_ports, or utils::kill_ports.
  void kill_ports(const std::vector<int>& ports) const;
  // Where the start would fail: leaves instead when a stop cut it short.
  void leave_if_stopped() const;

  std::shared_ptr<AppRunner> app_runner_;
  std::optional<std::vector<int>> process_ports_;
  AppRunnerManagerSettings settings_;
  std::atomic<bool> has_errors_{false};
  // Whether a start got as far as the runner's run (the stop's output read).
  std::atomic<bool> runner_ran_{false};
};

}  // namespace rirorer::helper::app_runner
