#pragma once
// Processes by id that this program does not own through a Process object
// (ids it was told about, processes found on a port, descendants), and the
// tree kill for them.
//
// A handle holds a pidfd, so it keeps naming the process it was opened for:
// once that process has ended, signals report "gone" instead of reaching a
// new process that reused the id. A handle never reaps: a child of this
// program is reaped by its Process object alone.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

#include "support/process/unique_fd.hpp"

namespace rirorer::process {

// How long the tree kill waits for what it sent SIGKILL to.
inline constexpr std::chrono::seconds KILLED_END_WAIT{2};

struct TreeKillResult {
  // Asked to terminate with SIGTERM (the root first, then its descendants).
  std::vector<pid_t> terminated;
  // Still running after the grace time (or at once without one) and sent SIGKILL.
  std::vector<pid_t> force_killed;
};

class ProcessHandle {
 public:
  // Throws NoSuchProcessError when there is no process with that id.
  static ProcessHandle open(pid_t pid);

  pid_t pid() const noexcept { return pid_; }
  // False once the process has ended (also while it waits to be reaped).
  bool running() const;
  // Sends `sig`; false when the process has ended. Throws AccessDeniedError
  // when this program may not signal it.
  bool signal(int sig);
  bool terminate();  // SIGTERM
  bool kill();       // SIGKILL
  // Waits until the process has ended, at most `timeout` (without one, for
  // as long as it takes). True when it has ended.
  bool wait(std::optional<std::chrono::nanoseconds> timeout = std::nullopt) const;
  // Ends the process and its descendants as kill_tree() below does; with
  // `leads_group` (it was started leading a process group of its own) the
  // group too, also once the process itself has ended and been reaped, so
  // that what it started in its group is reached all the same.
  TreeKillResult kill_tree(std::chrono::nanoseconds grace, bool leads_group);

 private:
  ProcessHandle(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  pid_t pid_;
  UniqueFd pidfd_;  // empty where pidfds are not available
};

// Ends the process `pid` and all its descendants: lists them first (while
// they still hang below `pid`), sends SIGTERM to all, waits up to `grace` for
// them to end, then sends SIGKILL to what is left and waits (at most
// KILLED_END_WAIT) until that has ended too. With a zero grace it sends
// SIGKILL at once. When `pid` leads a process group other than this
// program's, the whole group is signalled too, which also reaches members
// that were handed to another parent. Throws NoSuchProcessError when `pid`
// does not exist, core::InvalidValueError for this program's own id.
TreeKillResult kill_tree(pid_t pid, std::chrono::nanoseconds grace);

namespace detail {
// The tree kill behind kill_tree and Process::kill_tree. `root_alive` false:
// the root was reaped, so only its group (when `group`) is left to end.
TreeKillResult kill_process_tree(pid_t root, int root_pidfd, bool root_alive, bool group,
                                 std::chrono::nanoseconds grace);
}  // namespace detail

}  // namespace rirorer::process
