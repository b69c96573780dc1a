#include "services/devcontainer/helpers/process_group.hpp"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::services::devcontainer {
namespace {

constexpr logging::FileLogger<"rirorer.services.devcontainer.helpers.process_group"> process_group_logger{};

// How often the leader is looked at while the grace runs.
constexpr double kLeaderPollSeconds = 0.02;
// What is left of a grace below a microsecond counts as spent.
constexpr double kSpentBelowSeconds = 1e-6;

// "[Errno 1] Operation not permitted"
std::string describe_errno(int err) {
  return "[Errno " + std::to_string(err) + "] " + std::error_code(err, std::generic_category()).message();
}

// True when the leader has exited within `grace_seconds`.
bool wait_for_leader(const process::ProcessHandle& leader, double grace_seconds, const GroupKillTools& tools) {
  const auto start = tools.clock->monotonic();
  for (;;) {
    if (!leader.running()) return true;
    const double remaining = grace_seconds - core::Seconds(tools.clock->monotonic() - start).count();
    if (remaining < kSpentBelowSeconds) return false;
    tools.sleeper->sleep(core::Seconds(std::min(remaining, kLeaderPollSeconds)));
  }
}

enum class Sent { Delivered, GroupGone, Denied };

Sent signal_group(pid_t pgid, int sig, const char* name, const GroupKillTools& tools) {
  const int err = tools.send_signal(pgid, sig);
  if (err == 0) return Sent::Delivered;
  if (err == ESRCH) return Sent::GroupGone;
  if (err == EPERM) {
    process_group_logger().debug_ui("killpg({}) denied for pgid={}: {}", name, pgid, describe_errno(err));
    return Sent::Denied;
  }
  core::throw_os_error(err, std::string("killpg(") + name + ") failed for pgid=" + std::to_string(pgid));
}

}  // namespace

int send_group_signal(pid_t pgid, int sig) { return ::killpg(pgid, sig) == 0 ? 0 : errno; }

void kill_process_group(pid_t pgid, process::ProcessHandle& leader, double grace_seconds,
                        const GroupKillTools& tools) {
  if (!leader.running()) return;
  if (signal_group(pgid, SIGTERM, "SIGTERM", tools) == Sent::GroupGone) return;
  if (wait_for_leader(leader, grace_seconds, tools)) return;

  const Sent killed = signal_group(pgid, SIGKILL, "SIGKILL", tools);
  if (killed == Sent::GroupGone) return;
  if (killed == Sent::Denied) {
    try {
      leader.kill();
    } catch (const std::exception&) {
      // The group's SIGKILL was refused already; the leader alone is a last try.
    }
  }
  if (!wait_for_leader(leader, grace_seconds, tools))
    process_group_logger().debug_ui("Process group {} did not exit after SIGKILL within {}s", pgid,
                                    core::py_float_repr(grace_seconds));
}

}  // namespace rirorer::services::devcontainer
