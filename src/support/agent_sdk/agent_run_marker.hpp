#pragma once
// What ends the processes an agent run leaves behind. The agent program
// runs as the worker's own user and its shell may start anything: a server
// it detaches with `setsid -f`, a double fork, a process whose parent ended
// first. No parent link or process group leads back to those, so the agent
// program is started with two process markers (support/process/
// process_marker.hpp) that everything it starts inherits:
//
//   variable                    value                 its holders are ended
//   AGENT_RUN_MARKER_VARIABLE   one per agent run     when that run ends
//   AGENT_MARKER_VARIABLE       one per worker        at a task's end and at
//                               process (agent_marker) the worker's exit
//
// Each end sends SIGTERM, waits up to AGENT_LEFTOVER_GRACE, then SIGKILL,
// and logs every process it ended. A process that clears its environment
// or makes itself non-dumpable escapes the markers.
#include <chrono>

#include "support/process/process_marker.hpp"

namespace rirorer::agent_sdk {

inline constexpr const char* AGENT_RUN_MARKER_VARIABLE = "RIRORER_AGENT_RUN_MARKER";
inline constexpr const char* AGENT_MARKER_VARIABLE = "RIRORER_AGENT_MARKER";

inline constexpr std::chrono::seconds AGENT_LEFTOVER_GRACE{2};

// This worker process's marker of all its agent runs, made at the first call.
const process::ProcessMarker& agent_marker();

// Ends every process that holds `marker`, with its log lines; never throws.
void end_agent_leftovers(const process::ProcessMarker& marker);
// The same for every agent run of this worker.
void end_agent_leftovers();

}  // namespace rirorer::agent_sdk
