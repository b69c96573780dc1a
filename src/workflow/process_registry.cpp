#include "workflow/process_registry.hpp"

#include <condition_variable>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/agent_sdk/agent_run_marker.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/logging.hpp"
#include "support/process/errors.hpp"
#include "support/process/proc_info.hpp"
#include "support/process/process.hpp"
#include "support/process/process_handle.hpp"
#include "utils/os_process.hpp"

namespace rirorer::workflow {

namespace {

// The registry logs through the root logger, at the standard levels only.
logging::Logger& root() { return logging::root_logger(); }

std::string join_numbers(const std::vector<int>& numbers) { return fmt::format("[{}]", fmt::join(numbers, ", ")); }

std::string list_text(const std::vector<std::string>& items) { return core::py_list_repr(items); }

// ---- signals ----

// The write end of the pipe from the signal handler to the signal thread.
std::atomic<int> g_signal_pipe{-1};

// Only writes the signal's number into the pipe: everything else happens on
// the signal thread, in ordinary context.
void forward_signal(int signum) {
  const int saved_errno = errno;
  const int fd = g_signal_pipe.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signum);
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

// The registry whose clean-up runs at normal exit.
ProcessRegistry* g_exit_registry = nullptr;

// Hands the process layer's news of started and reaped children to the registry.
class ChildTracker : public process::ChildObserver {
 public:
  explicit ChildTracker(ProcessRegistry& registry) : registry_(registry) {}
  void child_started(pid_t pid, bool leads_group) override { registry_.child_started(pid, leads_group); }
  void child_reaped(pid_t pid) override { registry_.child_reaped(pid); }

 private:
  ProcessRegistry& registry_;
};

}  // namespace

// ---- the snapshot ----

std::string RunningProcessesInfo::to_text() const {
  return fmt::format("{{'app_managers': {}, 'script_runners': {}, 'child_pids': {}, 'registered_ports': {}}}",
                     list_text(app_managers), list_text(script_runners), list_text(child_pids),
                     list_text(registered_ports));
}

// ---- registrations ----

// A child of this program, pinned by its pidfd so that a signal never
// reaches a process that reused its id.
struct ProcessRegistry::StartedChild {
  pid_t pid;
  bool leads_group;
  process::ProcessHandle handle;
};

ProcessRegistry::ProcessRegistry(Options options) : options_(std::move(options)) {
  if (!options_.kill_ports) options_.kill_ports = [](const std::vector<int>& ports) { utils::kill_ports(ports); };
}

void ProcessRegistry::set_allow_https(bool allow_https) {
  allow_https_.store(allow_https);
  root().debug("Process registry allowHttps set to {}", core::py_bool_text(allow_https));
}

void ProcessRegistry::register_app_manager(std::shared_ptr<RegisteredAppManager> app_manager) {
  if (!app_manager) return;
  bool added = false;
  {
    std::lock_guard lock(mutex_);
    if (std::find(app_managers_.begin(), app_managers_.end(), app_manager) == app_managers_.end()) {
      app_managers_.push_back(app_manager);
      added = true;
    }
  }
  if (added)
    root().debug("Registered app manager: {}", app_manager->name());
  else
    root().debug("App manager already registered: {}", app_manager->name());
}

void ProcessRegistry::register_script_runner(std::shared_ptr<RegisteredScriptRunner> script_runner) {
  if (!script_runner) return;
  bool added = false;
  {
    std::lock_guard lock(mutex_);
    if (std::find(script_runners_.begin(), script_runners_.end(), script_runner) == script_runners_.end()) {
      script_runners_.push_back(script_runner);
      added = true;
    }
  }
  if (added)
    root().debug("Registered script runner: {}", script_runner->command());
  else
    root().debug("Script runner already registered: {}", script_runner->command());
}

namespace {

// The handle that pins `pid`, or why there is none. An id that names no
// single child (0, negative: a process group or every process; our own id)
// is never signalled.
std::optional<process::ProcessHandle> pin(pid_t pid, std::string& unreachable) {
  if (pid <= 0 || pid == ::getpid()) {
    unreachable = "not the id of a child process";
    return std::nullopt;
  }
  try {
    return process::ProcessHandle::open(pid);
  } catch (const process::NoSuchProcessError& error) {
    unreachable = error.what();
    return std::nullopt;
  }
}

}  // namespace

void ProcessRegistry::register_child_pid(pid_t pid) {
  RegisteredChild child{pid, std::nullopt, {}};
  child.handle = pin(pid, child.unreachable);
  {
    std::lock_guard lock(mutex_);
    // One that has ended needs no signal any more: its descriptor goes now.
    std::erase_if(child_pids_, [](const RegisteredChild& held) { return held.handle && !held.handle->running(); });
    child_pids_.push_back(std::move(child));
  }
  root().debug("Registered child PID: {}", pid);
}

void ProcessRegistry::child_started(pid_t pid, bool leads_group) {
  try {
    auto child = std::make_shared<StartedChild>(StartedChild{pid, leads_group, process::ProcessHandle::open(pid)});
    std::lock_guard lock(mutex_);
    started_children_.push_back(std::move(child));
  } catch (const std::exception&) {
    // Not yet reaped, so it exists; only a failing pidfd can get here, and
    // then the child cannot be pinned safely and is left to its owner.
  }
}

void ProcessRegistry::child_reaped(pid_t pid) {
  std::lock_guard lock(mutex_);
  std::erase_if(started_children_, [pid](const auto& child) { return child->pid == pid; });
}

void ProcessRegistry::register_port(int port) {
  bool added = false;
  {
    std::lock_guard lock(mutex_);
    if (std::find(ports_to_kill_.begin(), ports_to_kill_.end(), port) == ports_to_kill_.end()) {
      ports_to_kill_.push_back(port);
      added = true;
    }
  }
  if (added)
    root().debug("Registered port for cleanup: {}", port);
  else
    root().debug("Port {} already registered", port);
}

void ProcessRegistry::register_ports(const std::vector<int>& ports) {
  for (int port : ports) register_port(port);
}

// ---- clean-up ----
//
// Each step takes its list out under the lock and works on it without the
// lock: a stop() may take long, and may itself clean up again (the start-script
// runner does), which then finds only what was registered meanwhile. What a
// step holds back goes back in front of what was registered meanwhile, also
// when an error leaves the step half-way.

namespace {

template <class T>
void put_back(std::mutex& mutex, std::vector<T>& list, std::vector<T> kept) {
  std::lock_guard lock(mutex);
  for (T& item : list)
    if (std::find(kept.begin(), kept.end(), item) == kept.end()) kept.push_back(std::move(item));
  list = std::move(kept);
}

// What was not yet handled when an error left a loop at `index`.
template <class T>
std::vector<T> with_rest(std::vector<T> kept, const std::vector<T>& pending, std::size_t index) {
  kept.insert(kept.end(), pending.begin() + static_cast<std::ptrdiff_t>(index), pending.end());
  return kept;
}

}  // namespace

void ProcessRegistry::cleanup_all() {
  root().info("Starting process cleanup...");
  stop_app_managers();
  stop_script_runners();
  end_child_processes();
  free_ports();
  end_started_children();
  root().info("Process cleanup completed");
}

void ProcessRegistry::end_registered_processes() {
  stop_script_runners();
  end_child_processes();
}

void ProcessRegistry::stop_app_managers() {
  auto& log = root();
  std::vector<std::shared_ptr<RegisteredAppManager>> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(app_managers_);
  }
  std::vector<std::shared_ptr<RegisteredAppManager>> kept;
  std::size_t i = 0;
  try {
    for (; i < pending.size(); ++i) {
      const auto& manager = pending[i];
      // A task that allows HTTPS exposure keeps its compose application
      // running, so that the exposed URLs keep answering.
      if (allow_https_.load() && manager->is_compose_mode()) {
        log.info("Skipping docker compose stop (allowHttps): {}", manager->name());
        kept.push_back(manager);
        continue;
      }
      try {
        log.info("Stopping app manager: {}", manager->name());
        manager->stop();
      } catch (const std::exception&) {
        log.exception("Error stopping app manager: {}", manager->name());
        kept.push_back(manager);
      }
    }
  } catch (...) {
    put_back(mutex_, app_managers_, with_rest(std::move(kept), pending, i));
    throw;
  }
  put_back(mutex_, app_managers_, std::move(kept));
}

void ProcessRegistry::stop_script_runners() {
  auto& log = root();
  std::vector<std::shared_ptr<RegisteredScriptRunner>> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(script_runners_);
  }
  std::vector<std::shared_ptr<RegisteredScriptRunner>> kept;
  std::size_t i = 0;
  try {
    for (; i < pending.size(); ++i) {
      const auto& runner = pending[i];
      try {
        if (runner->is_alive()) {
          log.info("Stopping script runner: {}", runner->command());
          runner->stop();
          runner->wait_finish();
        }
      } catch (const std::exception&) {
        log.exception("Error stopping script runner: {}", runner->command());
        kept.push_back(runner);
      }
    }
  } catch (...) {
    put_back(mutex_, script_runners_, with_rest(std::move(kept), pending, i));
    throw;
  }
  put_back(mutex_, script_runners_, std::move(kept));
}

void ProcessRegistry::end_child_processes() {
  std::vector<RegisteredChild> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(child_pids_);
  }
  try {
    for (RegisteredChild& child : pending) end_child_process(child);
  } catch (...) {
    // The list stands as it was: nothing was emptied.
    std::lock_guard lock(mutex_);
    pending.insert(pending.end(), std::make_move_iterator(child_pids_.begin()),
                   std::make_move_iterator(child_pids_.end()));
    child_pids_ = std::move(pending);
    throw;
  }
}

void ProcessRegistry::end_child_process(RegisteredChild& child) {
  auto& log = root();
  const pid_t pid = child.pid;
  if (!child.handle) {
    log.debug("Process {} already terminated or inaccessible: {}", pid, child.unreachable);
    return;
  }
  // Through the handle opened at registration: once that process has ended,
  // a new one with its id is out of reach.
  auto& handle = *child.handle;
  try {
    if (!handle.running()) return;
    log.info("Terminating child process: {}", pid);
    if (!handle.terminate()) throw process::NoSuchProcessError(fmt::format("process no longer exists (pid={})", pid));
    if (!handle.wait(options_.terminate_grace)) {
      log.warning("Process {} did not terminate, killing...", pid);
      if (!handle.kill()) throw process::NoSuchProcessError(fmt::format("process no longer exists (pid={})", pid));
    }
  } catch (const process::NoSuchProcessError& error) {
    log.debug("Process {} already terminated or inaccessible: {}", pid, error.what());
  } catch (const process::AccessDeniedError& error) {
    log.debug("Process {} already terminated or inaccessible: {}", pid, error.what());
  }
}

void ProcessRegistry::free_ports() {
  auto& log = root();
  std::vector<int> ports;
  {
    std::lock_guard lock(mutex_);
    ports = ports_to_kill_;
  }
  if (ports.empty()) return;
  // Held back like the compose application: they serve the exposed URLs.
  if (allow_https_.load()) {
    log.info("Skipping port cleanup (allowHttps is set)");
    return;
  }
  log.info("Killing processes on ports: {}", join_numbers(ports));
  try {
    options_.kill_ports(ports);
  } catch (const std::exception& error) {
    log.error("Error killing ports: {}", error.what());
    return;
  }
  std::lock_guard lock(mutex_);
  std::erase_if(ports_to_kill_,
                [&](int port) { return std::find(ports.begin(), ports.end(), port) != ports.end(); });
}

void ProcessRegistry::end_started_children() {
  std::vector<std::shared_ptr<StartedChild>> children;
  {
    std::lock_guard lock(mutex_);
    children = started_children_;
  }
  // Each stays listed until its owner reaps it; the handle keeps naming it
  // after that, so signalling it again is harmless.
  for (const auto& child : children) {
    try {
      if (!child->handle.running() && !child->leads_group) continue;
      root().info("Terminating child process: {}", child->pid);
      child->handle.kill_tree(options_.terminate_grace, child->leads_group);
    } catch (const std::exception& error) {
      root().debug("Process {} already terminated or inaccessible: {}", child->pid, error.what());
    }
  }
}

RunningProcessesInfo ProcessRegistry::get_running_processes_info() const {
  std::vector<std::shared_ptr<RegisteredAppManager>> managers;
  std::vector<std::shared_ptr<RegisteredScriptRunner>> runners;
  std::vector<int> ports;
  RunningProcessesInfo info;
  {
    std::lock_guard lock(mutex_);
    managers = app_managers_;
    runners = script_runners_;
    ports = ports_to_kill_;
    // Asked through the registered handles: an id a new process took over
    // is not listed as a running child.
    for (const RegisteredChild& child : child_pids_)
      if (child.handle && child.handle->running()) info.child_pids.push_back(std::to_string(child.pid));
  }
  for (const auto& manager : managers)
    if (manager->is_thread_alive()) info.app_managers.push_back(manager->name());
  for (const auto& runner : runners)
    if (runner->is_alive()) info.script_runners.push_back(runner->command());
  for (int port : ports) info.registered_ports.push_back(std::to_string(port));
  return info;
}

// ---- exit requests ----

std::optional<int> ProcessRegistry::exit_signal() const {
  if (!exit_source_.stop_requested()) return std::nullopt;
  return exit_signal_.load();
}

void ProcessRegistry::throw_if_exit_requested() const {
  if (auto signum = exit_signal()) throw ExitRequest{*signum};
}

void ProcessRegistry::leave_if_exit_requested() const { workflow::leave_if_exit_requested(*this); }

bool ProcessRegistry::handle_signal(int signum) {
  auto& log = root();
  log.info("Received signal {}, cleaning up processes...", signum);
  exit_signal_.store(signum);
  try {
    cleanup_all();
    cleanup_failed_.store(false);
  } catch (...) {
    log.exception("Process cleanup after signal {} failed", signum);
    cleanup_failed_.store(true);
  }
  // Visible to the main thread only now, so that it does not end the program
  // while this clean-up still runs.
  exit_source_.request_stop();
  std::lock_guard lock(scopes_mutex_);
  if (scopes_.empty()) return false;
  for (ExitRequestScope* scope : scopes_) {
    try {
      scope->on_request_(signum);
    } catch (...) {
      log.exception("Exit request callback failed");
    }
  }
  return true;
}

void ProcessRegistry::wait_for_exit_token() const {
  if (options_.on_exit_wait) options_.on_exit_wait();
  std::mutex mutex;
  std::condition_variable done;
  bool stopped = false;
  std::stop_callback on_stop(exit_token(), [&] {
    std::lock_guard lock(mutex);
    stopped = true;
    done.notify_all();
  });
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return stopped; });
}

void ProcessRegistry::run_exit_cleanup() noexcept {
  try {
    cleanup_all();
  } catch (...) {
    try {
      root().exception("Process cleanup at exit failed");
    } catch (...) {
    }
  }
  // Nothing an agent run of this worker started outlives the worker.
  agent_sdk::end_agent_leftovers();
}

void ProcessRegistry::exit_after_signal(int status) {
  // The clean-up the ordinary exit would run, then the end: the main thread
  // may be in the middle of anything, so static objects are not destroyed
  // under it.
  run_exit_cleanup();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

void ProcessRegistry::signal_thread_loop(int read_fd) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(read_fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (!handle_signal(byte)) exit_after_signal(cleanup_failed_.load() ? EXIT_FAILURE : ExitRequest::exit_status());
  }
}

void ProcessRegistry::install_exit_handlers() {
  if (handlers_installed_) return;
  root();  // the loggers are made before the exit hook, so it can still log at exit
  g_exit_registry = this;
  std::atexit([] { g_exit_registry->run_exit_cleanup(); });

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) core::throw_os_error(errno, "Cannot create the signal pipe");
  // The handler must never block: a full pipe drops the signal, while the
  // ones already in it are handled.
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  g_signal_pipe.store(fds[1]);
  std::thread([this, read_fd = fds[0]] { signal_thread_loop(read_fd); }).detach();
  // From here on every child the program starts is known here until reaped.
  // Never destroyed, as the registry itself: children are still reaped by
  // the exit hook and by threads ending after the static objects are gone.
  static ChildTracker* const tracker = new ChildTracker(*this);
  process::set_child_observer(tracker);

  struct sigaction action {};
  action.sa_handler = forward_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signum : {SIGINT, SIGTERM, SIGHUP}) {
    if (::sigaction(signum, &action, nullptr) != 0) core::throw_os_error(errno, "Cannot install the signal handler");
  }
  handlers_installed_ = true;
}

ProcessRegistry& process_registry() {
  // Never destroyed: the exit hook and the signal thread use it until the
  // very end of the process.
  static ProcessRegistry* const instance = [] {
    auto* registry = new ProcessRegistry();
    registry->install_exit_handlers();
    utils::set_program_process_registration(registry);
    return registry;
  }();
  return *instance;
}

// ---- scopes ----

ExitRequestScope::ExitRequestScope(ProcessRegistry& registry, std::function<void(int signum)> on_request)
    : registry_(registry), on_request_(std::move(on_request)) {
  std::lock_guard lock(registry_.scopes_mutex_);
  registry_.scopes_.push_back(this);
  // A request that came before the scope: handed over at once.
  if (auto signum = registry_.exit_signal()) on_request_(*signum);
}

ExitRequestScope::~ExitRequestScope() {
  std::lock_guard lock(registry_.scopes_mutex_);
  std::erase(registry_.scopes_, this);
}

}  // namespace rirorer::workflow
