#pragma once
// The process-wide record of what a task starts and must not leave behind:
// application managers, script runners, child process ids and network ports.
// Whoever starts such a thing registers it; cleanup_all() stops and releases
// everything registered:
//   1. application managers (stop), except compose-mode ones while the
//      current task allows HTTPS exposure;
//   2. script runners that are still alive (stop, then wait_finish);
//   3. registered child processes still running: SIGTERM, up to 5 seconds
//      to end, then SIGKILL;
//   4. this program's child processes on the registered ports, except while
//      the current task allows HTTPS exposure;
//   5. every child this program started and has not reaped (the process
//      layer reports each), with its descendants and its group: SIGTERM, up
//      to 5 seconds, SIGKILL.
// What a step holds back stays registered for the next clean-up.
//
// Exit and signals. process_registry() runs cleanup_all at normal exit and
// on SIGINT, SIGTERM and SIGHUP; the exit's clean-up then also ends what the
// worker's agent runs left (agent_sdk::end_agent_leftovers). The handler
// only writes the signal into a pipe; a dedicated thread reading it does the
// work in ordinary context:
//   1. it logs, records the request (exit_requested()) and runs cleanup_all;
//   2. while an ExitRequestScope exists (the worker's applications hold one
//      for their whole run, and a task holds its own), it requests stop on
//      exit_token() and calls the scopes' callbacks; the main thread sends
//      the finish report it holds, if any, and exits with status 0 by the
//      ordinary path (the exit-time clean-up runs once more);
//   3. without a scope it runs the exit-time clean-up and ends the process
//      at once with status 0.
// How a thread leaves on the request (ExitRequest, leave_if_exit_requested)
// and how a run holds a scope (run_under_exit_request) is
// workflow/exit_request.hpp.
// Call process_registry() first thing in main(), so that the handlers are in
// place before any child is started.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "support/process/process_handle.hpp"
#include "utils/process_registration.hpp"
#include "workflow/exit_request.hpp"

namespace rirorer::workflow {

// The interfaces through which managers and script runners (below this
// layer) are registered.
using utils::RegisteredAppManager;
using utils::RegisteredScriptRunner;

// The diagnostic snapshot of get_running_processes_info().
struct RunningProcessesInfo {
  std::vector<std::string> app_managers;    // names of managers whose thread is alive
  std::vector<std::string> script_runners;  // commands of live runners
  std::vector<std::string> child_pids;      // ids of registered children still running
  std::vector<std::string> registered_ports;
  // The four lists as a Python dict's repr.
  std::string to_text() const;
};

class ExitRequestScope;

// How long a child process has to end after SIGTERM before SIGKILL.
inline constexpr std::chrono::seconds CHILD_TERMINATE_GRACE{5};

struct ProcessRegistryOptions {
  std::chrono::nanoseconds terminate_grace = CHILD_TERMINATE_GRACE;
  // Ends this program's children on the ports; default utils::kill_ports.
  std::function<void(const std::vector<int>&)> kill_ports;
  // Called on a thread as it begins to wait in wait_for_exit_token(): a
  // test that holds the signal's clean-up lets it end there.
  std::function<void()> on_exit_wait;
};

class ProcessRegistry final : public utils::ProcessRegistration {
 public:
  using Options = ProcessRegistryOptions;

  // A registry of its own, without exit or signal handling (tests); the
  // program uses process_registry().
  ProcessRegistry() : ProcessRegistry(Options{}) {}
  explicit ProcessRegistry(Options options);
  ProcessRegistry(const ProcessRegistry&) = delete;
  ProcessRegistry& operator=(const ProcessRegistry&) = delete;

  // Registrations may come from any thread. Managers and runners are kept
  // alive by the registry until a clean-up drops them; each object, and each
  // port number, is held once. Child ids are held as often as registered,
  // each with a handle opened at registration (its pidfd), so that the
  // clean-up never signals a process that took over the id after the
  // registered one had ended and been reaped. An id that names no process
  // then (or 0, a negative one, this program's own) holds no handle and is
  // only logged at clean-up. Each registration releases the handles of
  // registered processes that have ended, so that a long run holds
  // descriptors only for those still running.
  void set_allow_https(bool allow_https);
  bool allow_https() const { return allow_https_.load(); }
  void register_app_manager(std::shared_ptr<RegisteredAppManager> app_manager) override;
  void register_script_runner(std::shared_ptr<RegisteredScriptRunner> script_runner) override;
  void register_child_pid(pid_t pid) override;
  void register_port(int port);
  void register_ports(const std::vector<int>& ports) override;
  // A child this program started, held until child_reaped(); the program's
  // registry is told of every child by the process layer.
  void child_started(pid_t pid, bool leads_group);
  void child_reaped(pid_t pid);

  // The clean-up described at the top of this file. May run on any thread,
  // also while registrations go on; a stop() that cleans up again meanwhile
  // finds only what this call is not handling.
  void cleanup_all() override;
  // Steps 2 and 3 of the clean-up.
  void end_registered_processes() override;
  RunningProcessesInfo get_running_processes_info() const;

  // ---- exit requests (see the top of this file) ----

  // True as soon as a signal has arrived; its clean-up may still be running.
  bool exit_requested() const { return exit_signal_.load() != 0; }
  // Requested once the signal's clean-up is over: from then on the main
  // thread may end the program.
  std::stop_token exit_token() const override { return exit_source_.get_token(); }
  // The signal, once exit_token() is requested.
  std::optional<int> exit_signal() const override;
  // Throws ExitRequest (workflow/exit_request.hpp, which also holds the
  // ways a step leaves on it) once exit_token() is requested.
  void throw_if_exit_requested() const;
  // Blocks until exit_token() is requested.
  void wait_for_exit_token() const;
  // workflow::leave_if_exit_requested of this registry: ExitRequest.
  void leave_if_exit_requested() const override;

  // What the signal thread does for one signal: log, record, clean up, then
  // hand the request to the live ExitRequestScopes. Returns true when there
  // was one; false when the caller is to end the process.
  bool handle_signal(int signum);

 private:
  friend ProcessRegistry& process_registry();
  friend class ExitRequestScope;

  void install_exit_handlers();
  void signal_thread_loop(int read_fd);
  // The clean-up that normal exit runs; never throws.
  void run_exit_cleanup() noexcept;
  [[noreturn]] void exit_after_signal(int status);

  void stop_app_managers();
  void stop_script_runners();
  void end_child_processes();
  struct RegisteredChild;
  void end_child_process(RegisteredChild& child);
  void free_ports();
  void end_started_children();

  Options options_;
  std::atomic<bool> allow_https_{false};

  mutable std::mutex mutex_;  // guards the four lists
  std::vector<std::shared_ptr<RegisteredAppManager>> app_managers_;
  std::vector<std::shared_ptr<RegisteredScriptRunner>> script_runners_;
  // A process registered by id, pinned from its registration on.
  struct RegisteredChild {
    pid_t pid;
    std::optional<process::ProcessHandle> handle;  // none: the id named no process to signal
    std::string unreachable;                       // why there is no handle
  };
  std::vector<RegisteredChild> child_pids_;
  std::vector<int> ports_to_kill_;
  struct StartedChild;
  std::vector<std::shared_ptr<StartedChild>> started_children_;

  std::atomic<int> exit_signal_{0};
  std::stop_source exit_source_;
  std::atomic<bool> cleanup_failed_{false};
  std::mutex scopes_mutex_;  // held while callbacks run, so a scope outlives its call
  std::vector<ExitRequestScope*> scopes_;
  bool handlers_installed_ = false;
};

// The registry of the program. Created on first use, with the exit-time
// clean-up and the signal handling installed once, and made the program's
// utils::program_process_registration(); never destroyed.
ProcessRegistry& process_registry();

// While it exists, a signal's exit request goes to `on_request` (after the
// clean-up, on the signal thread) instead of ending the process. The
// callback must only wake the main thread (set a flag, notify, request a
// stop); the main thread then finishes what it holds and leaves through
// ExitRequest. Destroy the scope on the thread that made it.
class ExitRequestScope {
 public:
  ExitRequestScope(ProcessRegistry& registry, std::function<void(int signum)> on_request);
  ~ExitRequestScope();
  ExitRequestScope(const ExitRequestScope&) = delete;
  ExitRequestScope& operator=(const ExitRequestScope&) = delete;

 private:
  friend class ProcessRegistry;
  ProcessRegistry& registry_;
  std::function<void(int)> on_request_;
};

}  // namespace rirorer::workflow
