/*
 * Finds listeners and free ports in a listing of the host's sockets, and stops this worker's
 * processes on given ports. kill_ports passes each candidate socket's pid to handle_socket_owner,
 * which decides whether the process belongs to this worker and, if so, has stop_child end it.
 * Failures in stop_child are thrown, and handle_socket_owner turns them into log lines and a false
 * result, so the loop over sockets goes on.
 */
#include "utils/os_process.hpp"

#include <unistd.h>

#include <algorithm>
#include <set>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/logging.hpp"
#include "support/process/errors.hpp"
#include "support/process/proc_info.hpp"
#include "support/process/process_handle.hpp"
#include "support/process/sockets.hpp"
#include "utils/start_marker.hpp"

namespace rirorer::utils {

namespace {

logging::Logger& root() { return logging::root_logger(); }

std::string seconds_text(std::chrono::nanoseconds duration) {
  return core::py_float_repr(std::chrono::duration<double>(duration).count());
}

// A process whose details cannot be read counts as no child; the start marker alone then decides
// whether it is stopped.
bool is_direct_child(pid_t pid, pid_t self) {
  const auto info = process::process_info(pid);
  return info && info->ppid == self;
}

// Ends one process of this worker: SIGTERM, the grace, then SIGKILL.
void stop_child(process::ProcessHandle& handle, int port, const KillPortsOptions& options) {
  const pid_t pid = handle.pid();
  root().info("Terminating child process {} on port {}", pid, port);
  // A refused terminate means the process ended by itself after it was opened. The caller logs
  // that at DEBUG and does not count it as stopped.
  if (!handle.terminate()) throw process::NoSuchProcessError("process no longer exists (pid=" + std::to_string(pid) + ")");
  if (handle.wait(options.grace)) {
    root().info("Child process {} on port {} terminated successfully.", pid, port);
    return;
  }
  root().warning("Process {} did not terminate gracefully, forcing kill...", pid);
  handle.kill();
  if (!handle.wait(options.kill_wait))
    throw core::TimeoutError("timeout after " + seconds_text(options.kill_wait) + " seconds (pid=" +
                             std::to_string(pid) + ")");
  root().info("Child process {} on port {} killed forcefully.", pid, port);
}

// One socket's process: true when it was stopped.
bool handle_socket_owner(pid_t pid, int port, const KillPortsOptions& options) {
  const pid_t self = ::getpid();
  try {
    // Opened before the ownership checks, so the later signals go through a handle obtained before
    // them and not through a pid looked up again, which another process might have taken by then.
    auto handle = process::ProcessHandle::open(pid);
    if (pid == self) {
      root().info("Skipping process {}: it is this worker's own process", pid);
      return false;
    }
    if (!is_direct_child(pid, self)) {
      // Detached by a start script of this worker: handed to another
      // parent, but still the application's.
      if (!started_by_this_worker(pid)) {
        root().info("Skipping process {} on port {}: it is not a child of this worker", pid, port);
        return false;
      }
      root().info("Process {} on port {} is of an application start of this worker", pid, port);
    }
    stop_child(handle, port, options);
    return true;
  } catch (const process::NoSuchProcessError&) {
    // The two specific handlers must stay ahead of the std::exception one, which would otherwise
    // report a vanished process or a refusal as an unexpected error.
    root().debug("Process {} no longer exists", pid);
  } catch (const core::PermissionError&) {
    root().warning("Access denied when trying to kill process {} on port {}", pid, port);
  } catch (const std::exception& error) {
    root().error("Unexpected error killing process {} on port {}: {}", pid, port, error.what());
  }
  return false;
}

// UDP sockets have no state of their own: only TCP ones listen.
bool listens(const process::InetSocket& socket) { return socket.state == process::SocketState::Listen; }

}  // namespace

std::vector<PortListener> port_listeners(int port) {
  std::vector<PortListener> listeners;
  for (const auto& socket : process::list_inet_sockets()) {
    if (!listens(socket) || socket.local.port != port) continue;
    const auto known = [&](const PortListener& listener) { return listener.pid == socket.pid; };
    if (std::any_of(listeners.begin(), listeners.end(), known)) continue;
    PortListener listener{.pid = socket.pid};
    if (socket.pid) {
      if (const auto info = process::process_info(*socket.pid)) listener.program = info->name;
      listener.started_by_this_worker = started_by_this_worker(*socket.pid);
    }
    listeners.push_back(std::move(listener));
  }
  return listeners;
}

int find_free_port(int start_port, int end_port) {
  if (end_port <= start_port) throw core::RuntimeError("No free ports available");
  std::set<int> used;
  for (const auto& socket : process::list_inet_sockets())
    if (listens(socket)) used.insert(socket.local.port);
  // The end is exclusive: with 4000 and 4001 in use, a range of 4000 to 4002 throws, while 4000 to
  // 4003 gives 4002.
  for (int port = start_port; port < end_port; ++port)
    if (!used.contains(port)) return port;
  throw core::RuntimeError("No free ports available");
}

void kill_ports(const std::vector<int>& ports, const KillPortsOptions& options) {
  for (int port : ports) {
    std::set<pid_t> killed_pids;
    std::vector<process::InetSocket> sockets;
    try {
      sockets = process::list_inet_sockets();
    } catch (const core::PermissionError&) {
      // sockets stays empty after a refusal, so the loop below does nothing and the next port gets
      // its own try.
      root().warning("Access denied when trying to get network connections. Some processes might not be killable.");
    }
    for (const auto& socket : sockets) {
      // The listing is a snapshot, so it still shows the other sockets of a process just stopped;
      // killed_pids passes over them. The socket's state is not tested, but its local port is: a
      // child connected as a client to port 4000 elsewhere has 4000 as its remote port and is not
      // matched by it.
      if (socket.local.port != port || !socket.pid || *socket.pid == 0 || killed_pids.contains(*socket.pid)) continue;
      if (handle_socket_owner(*socket.pid, port, options)) killed_pids.insert(*socket.pid);
    }
  }
}

}  // namespace rirorer::utils
