#pragma once
// The host's ports and this worker's processes on them: a free port to
// start something on, the processes that listen on a port, and the stop of
// the worker's own processes that still hold given ports: its children, and
// what its application starts left (utils/start_marker.hpp). Each reads one
// socket listing of the host (TCP and UDP, IPv4 and IPv6) per port asked
// about and keeps no state. The listing is that of the worker's own network
// namespace, where its probes of an application go.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace rirorer::utils {

// The lowest port p with start_port <= p < end_port on which no socket of
// the host listens (on any address; connected sockets and UDP do not
// count). Nothing is reserved. core::RuntimeError when there is none (also
// for an empty range); a failed listing passes on.
int find_free_port(int start_port = 4000, int end_port = 6000);

// A process with a TCP socket listening on a port.
struct PortListener {
  std::optional<pid_t> pid;  // none: not visible to this worker (another user's)
  std::string program;       // its short name ("python3"); empty when unreadable
  // Its environment holds this worker's start marker: a process of one of
  // its application starts, detached or not.
  bool started_by_this_worker = false;
  friend bool operator==(const PortListener&, const PortListener&) = default;
};

// Each process listening on TCP port `port`, on any address (127.0.0.1,
// 0.0.0.0, ::1, ::), once, in the listing's order (IPv4 before IPv6); the
// listeners that no visible process holds are one entry without a pid.
// Connected sockets and UDP do not count. A failed listing passes on.
std::vector<PortListener> port_listeners(int port);

// The waits of kill_ports for each child on a port: after the terminate
// request, and after the kill.
inline constexpr std::chrono::seconds KILL_PORTS_GRACE{5};
inline constexpr std::chrono::seconds KILL_PORTS_KILL_WAIT{2};

struct KillPortsOptions {
  std::chrono::nanoseconds grace = KILL_PORTS_GRACE;
  std::chrono::nanoseconds kill_wait = KILL_PORTS_KILL_WAIT;
};

// For each port in order, with a fresh listing: every process of this
// worker that holds a socket (listening, connected or UDP) on that local
// port gets SIGTERM, up to `grace` to end, then SIGKILL and up to
// `kill_wait`; each once per port. Its processes are its direct children
// and whatever started under its start marker (a server a start script
// detached). This worker itself and every other process (a grandchild
// under a shell that holds no marker, another program, another worker's
// start) are left alone with an INFO line; sockets whose process is not visible
// are passed over. Every step logs on the root logger at the standard
// levels. Failures around one process are logged and the next socket is
// handled; only a listing that fails other than by a refusal (a WARNING,
// and nothing stopped for that port) reaches the caller. Children are only
// waited for through their pidfd, never reaped: a Process object still
// reaps its own child.
void kill_ports(const std::vector<int>& ports, const KillPortsOptions& options = {});

}  // namespace rirorer::utils
