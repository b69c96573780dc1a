#pragma once
// Stops a child of the dev-container road together with everything it
// started. Every such child leads a session of its own, so its pid is the id
// of the process group that holds what the `devcontainer` tool, docker or a
// shell spawned below it.
//
//   kill_process_group(pid, leader, 5.0);
//
// Polite first, forceful second: SIGTERM to the group, up to `grace_seconds`
// for the leader to exit, then SIGKILL to the group and as long again.
//
//   the leader has already exited       nothing is sent (what outlives it stays)
//   the group is gone at a signal       silent return
//   a signal is refused (EPERM)         a debug_ui line; a refused SIGKILL falls
//                                       back to killing the leader alone
//   the leader outlives SIGKILL         a debug_ui line, normal return
//   any other failure of a signal       thrown (core::OSError by kind)
//
// The leader is asked and waited for through its ProcessHandle, which never
// reaps and never reaches a process that reused its id: the child's Process
// object stays the one that collects its status. Only the leader is waited
// for; the other members are signalled but not waited for. The call blocks
// for at most about twice `grace_seconds`, keeps no state and may run on any
// thread, also while another thread waits for the same leader.
#include <sys/types.h>

#include <functional>

#include "support/core/clock.hpp"
#include "support/process/process_handle.hpp"

namespace rirorer::services::devcontainer {

// Sends `sig` to the process group `pgid`: 0, or the errno of the failure.
using GroupSignalSender = std::function<int(pid_t pgid, int sig)>;

// killpg(2).
int send_group_signal(pid_t pgid, int sig);

// The signals and the time a kill goes by: the real ones unless a test
// hands in its own.
struct GroupKillTools {
  GroupSignalSender send_signal = send_group_signal;
  const core::Clock* clock = &core::system_clock();
  core::Sleeper* sleeper = &core::real_sleeper();
};

void kill_process_group(pid_t pgid, process::ProcessHandle& leader, double grace_seconds,
                        const GroupKillTools& tools = {});

}  // namespace rirorer::services::devcontainer
