#pragma once
// The host's ports and this worker's child processes on them: a free port
// to start something on, and the stop of the worker's own children that
// still hold given ports. Both read one socket listing of the host (TCP and
// UDP, IPv4 and IPv6) per port asked about and keep no state.
#include <chrono>
#include <vector>

namespace rirorer::utils {

// The lowest port p with start_port <= p < end_port on which no socket of
// the host listens (on any address; connected sockets and UDP do not
// count). Nothing is reserved. core::RuntimeError when there is none (also
// for an empty range); a failed listing passes on.
int find_free_port(int start_port = 4000, int end_port = 6000);

// The waits of kill_ports for each child on a port: after the terminate
// request, and after the kill.
inline constexpr std::chrono::seconds KILL_PORTS_GRACE{5};
inline constexpr std::chrono::seconds KILL_PORTS_KILL_WAIT{2};

struct KillPortsOptions {
  std::chrono::nanoseconds grace = KILL_PORTS_GRACE;
  std::chrono::nanoseconds kill_wait = KILL_PORTS_KILL_WAIT;
};

// For each port in order, with a fresh listing: every direct child of this
// worker that holds a socket (listening, connected or UDP) on that local
// port gets SIGTERM, up to `grace` to end, then SIGKILL and up to
// `kill_wait`; each child once per port. This worker itself and processes
// that are no direct child (a grandchild under a shell, another program)
// are left alone with an INFO line; sockets whose process is not visible
// are passed over. Every step logs on the root logger at the standard
// levels. Failures around one process are logged and the next socket is
// handled; only a listing that fails other than by a refusal (a WARNING,
// and nothing stopped for that port) reaches the caller. Children are only
// waited for through their pidfd, never reaped: a Process object still
// reaps its own child.
void kill_ports(const std::vector<int>& ports, const KillPortsOptions& options = {});

}  // namespace rirorer::utils
