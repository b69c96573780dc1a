#pragma once
// What the layers below the graph model need of the worker's process
// registry: the registry itself lives in the graph model
// (workflow/process_registry.hpp), while the application runners that must
// register with it sit below that layer. They reach it only through this
// interface, so dependencies stay one-way.
//
//   utils::ProcessRegistration& registry = utils::program_process_registration();
//   registry.register_child_pid(pid);       // ended by the next clean-up
//
// program_process_registration() is the registry of the program once the
// graph model has created it (first thing in main()); before that it is a
// registration that keeps nothing and whose exit token is never requested.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace rirorer::utils {

// What the registry needs of an application manager (the manager of the
// application under development); the application runners implement it.
class RegisteredAppManager {
 public:
  virtual ~RegisteredAppManager() = default;
  // Display name of the application runner it drives: "docker-<url>" in
  // compose mode, the URL in start-script mode.
  virtual std::string name() const = 0;
  // True when its runner runs the application with docker compose.
  virtual bool is_compose_mode() const = 0;
  // True while the thread that runs its start script is alive (never in
  // compose mode).
  virtual bool is_thread_alive() const = 0;
  // Stops the application and frees its ports; throws on failure.
  virtual void stop() = 0;
};

// What the registry needs of a script runner.
class RegisteredScriptRunner {
 public:
  virtual ~RegisteredScriptRunner() = default;
  virtual std::string command() const = 0;
  virtual bool is_alive() const = 0;
  // Kills the child's process tree.
  virtual void stop() = 0;
  // Waits (bounded) until the runner has finished.
  virtual void wait_finish() = 0;
};

class ProcessRegistration {
 public:
  virtual ~ProcessRegistration() = default;
  // Each object, and each port, is held once; child ids as often as given.
  // A child id stands for the process that has it at registration, never
  // for one that takes the id over once that one has ended.
  virtual void register_app_manager(std::shared_ptr<RegisteredAppManager> app_manager) = 0;
  virtual void register_script_runner(std::shared_ptr<RegisteredScriptRunner> script_runner) = 0;
  virtual void register_child_pid(pid_t pid) = 0;
  virtual void register_ports(const std::vector<int>& ports) = 0;
  // Stops and releases everything registered, whoever registered it. Never
  // called while the caller holds a lock that a registered object's stop
  // takes.
  virtual void cleanup_all() = 0;
  // Ends the processes of what is registered, as cleanup_all does: every
  // script runner still alive, every registered child still running;
  // managers and ports stay registered. Run before a start script, so that
  // an application an earlier run of this worker left running (a task that
  // allows HTTPS exposure, a documentation task) no longer holds its ports.
  virtual void end_registered_processes() = 0;
  // Requested once the worker has been asked to exit (a signal's clean-up
  // is over): long waits end on it.
  virtual std::stop_token exit_token() const = 0;
  // The signal that asked the worker to exit, once exit_token() is
  // requested; none before.
  virtual std::optional<int> exit_signal() const = 0;
  // Once the worker has taken a signal (its clean-up may still run): waits
  // until the clean-up is over, then leaves as the signal's exit request
  // does, by an exception that no handler of ordinary errors takes. Returns
  // at once otherwise. A step below the graph model that a stop cut short
  // calls it before anything that would report the cut as its own failure.
  virtual void leave_if_exit_requested() const = 0;
};

// The program's registration (see the top of this file).
ProcessRegistration& program_process_registration();
// Installed by the graph model's registry when the program creates it.
void set_program_process_registration(ProcessRegistration* registration);

}  // namespace rirorer::utils
