#include "support/agent_sdk/agent_run_marker.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/logging/file_logger.hpp"
#include "support/process/proc_info.hpp"

namespace rirorer::agent_sdk {

namespace {

constexpr logging::FileLogger<"rirorer.agent_sdk"> agent_run_marker_logger{};

// "4711 (python3)", or the id alone once it has gone.
std::string described(pid_t pid) {
  const auto info = process::process_info(pid);
  return info && !info->name.empty() ? fmt::format("{} ({})", pid, info->name) : std::to_string(pid);
}

std::string described(const std::vector<pid_t>& pids) {
  std::vector<std::string> parts;
  for (pid_t pid : pids) parts.push_back(described(pid));
  return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace

const process::ProcessMarker& agent_marker() {
  // Never destroyed: the exit-time clean-up asks for it after the static
  // objects made since its hook was installed are gone.
  static const process::ProcessMarker* const marker =
      new process::ProcessMarker(process::make_process_marker(AGENT_MARKER_VARIABLE));
  return *marker;
}

void end_agent_leftovers(const process::ProcessMarker& marker) {
  auto& log = agent_run_marker_logger();
  try {
    // Named before they are signalled: an ended process has no name left.
    const std::vector<pid_t> found = process::processes_holding(marker);
    if (found.empty()) return;
    log.info("Ending processes the agent program left: {}", described(found));
    const process::MarkedProcessesEnd ended = process::end_processes_holding(marker, AGENT_LEFTOVER_GRACE);
    if (!ended.force_killed.empty())
      log.warning("Processes the agent program left did not end on SIGTERM and were killed: {}",
                  fmt::join(ended.force_killed, ", "));
    if (!ended.left.empty())
      log.warning("Processes the agent program left could not be ended: {}", described(ended.left));
  } catch (const std::exception& error) {
    log.warning("Ending the processes the agent program left failed: {}", error.what());
  }
}

void end_agent_leftovers() { end_agent_leftovers(agent_marker()); }

}  // namespace rirorer::agent_sdk
