#pragma once
// Looking processes up through /proc: one process by id, the children and
// descendants of a process, the members of a process group, the processes
// holding a TCP port, and whether a process's environment holds an entry. Every listing is a snapshot: processes start
// and end while it is taken, and one that ends during the scan is left out.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::process {

struct ProcessInfo {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgid = 0;  // process group
  pid_t sid = 0;   // session
  // The kernel's state letter: 'R' running, 'S' sleeping, 'D' disk wait,
  // 'Z' ended but not yet reaped, 'T' stopped, ...
  char state = '?';
  std::string name;                  // short name (at most 15 bytes)
  std::vector<std::string> cmdline;  // empty for kernel threads and ended processes
  std::string exe;                   // path of the executable; empty when it may not be read
};

// Nothing when there is no process with that id.
std::optional<ProcessInfo> process_info(pid_t pid);

// The ids of all processes.
std::vector<pid_t> list_pids();
// The processes whose parent is `pid`.
std::vector<pid_t> list_children(pid_t pid);
// Children, grandchildren, ... of `pid`, breadth first (every child before
// any grandchild). A process whose parent ended has been handed to another
// parent and is no longer found here; its process group still tells where
// it came from (list_group_members).
std::vector<pid_t> list_descendants(pid_t pid);
// The processes of process group `pgid`, its leader included.
std::vector<pid_t> list_group_members(pid_t pgid);

// Processes with an open TCP socket (IPv4 or IPv6) listening on local port
// `port`, in ascending order. Processes of other users whose open files may
// not be read are not found.
std::vector<pid_t> pids_listening_on_port(std::uint16_t port);
// The same for sockets on that local port in any state (listening,
// connected, closing).
std::vector<pid_t> pids_using_port(std::uint16_t port);

// What a look into a process's environment found.
enum class EnvironmentLook {
  Holds,       // the entry is there, whole
  Lacks,       // the environment was read to its end without it
  Unreadable,  // no such process, not this user's to read, or past the bound
};

// The environment a process started with is read from /proc/<pid>/environ
// (it may have changed its own copy since); at most this many bytes.
inline constexpr std::size_t ENVIRONMENT_READ_BOUND = 1024 * 1024;

// Whether the environment of `pid` holds the entry "<name>=<value>" exactly
// (a longer value under that name, or that text inside another entry, is
// not it). Read in pieces, holding no more than one entry's worth at a
// time, and only up to the entry: an environment that reaches past `bound`
// bytes before the entry is found is Unreadable.
EnvironmentLook look_for_environment_entry(pid_t pid, std::string_view name, std::string_view value,
                                           std::size_t bound = ENVIRONMENT_READ_BOUND);

}  // namespace rirorer::process
