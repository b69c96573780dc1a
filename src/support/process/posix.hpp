#pragma once
// Internal helpers of the process layer: deadlines for poll(), pidfds, the
// /proc process table and writes that cannot raise SIGPIPE. Not for use
// outside src/support/process/.
#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/process/unique_fd.hpp"

namespace rirorer::process::detail {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// No deadline for no time-out; a negative time-out counts as zero.
Deadline deadline_after(std::optional<std::chrono::nanoseconds> timeout);
bool passed(const Deadline& deadline);

// poll() until something is ready or the deadline passes, resuming after
// signals. Returns the number of ready entries (0: the deadline passed);
// throws core::OSError when poll fails.
int poll_until(pollfd* fds, nfds_t count, const Deadline& deadline);

// A pidfd for `pid`, or an empty one with errno set (ESRCH: no such
// process; ENOSYS/EPERM: pidfds are not available here).
UniqueFd open_pidfd(pid_t pid);
// True when the process behind the pidfd has ended (a zombie has ended).
bool pidfd_ended(int pidfd);
// Sends `sig` through the pidfd when there is one, else by pid. Returns 0 or
// the errno of the failure.
int send_signal(pid_t pid, int pidfd, int sig);

// write() that turns a closed reader into EPIPE instead of a SIGPIPE that
// would end this program: the signal goes to the writing thread, so it is
// blocked there for the call and a pending one is discarded.
ssize_t write_no_sigpipe(int fd, const void* data, size_t size);

// One line of /proc/<pid>/stat.
struct StatLine {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgid = 0;
  pid_t sid = 0;
  char state = '?';
  std::string name;
};
std::optional<StatLine> read_stat(pid_t pid);
// Every process of the system, in /proc's order.
std::vector<StatLine> process_table();
// The descendants of `root` in `table`, breadth first.
std::vector<pid_t> descendants_in(const std::vector<StatLine>& table, pid_t root);

// The whole content of a small file, or nothing when it cannot be read
// (errno then tells why).
std::optional<std::string> read_file(const std::string& path);
// The target of a symbolic link; "" when it cannot be read.
std::string read_link(const std::string& path);

}  // namespace rirorer::process::detail
