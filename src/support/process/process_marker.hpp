#pragma once
// A marker of the processes a run of a program started: an environment
// entry "<variable>=<value>" given to the program the run starts, which
// whatever it starts inherits, also a process that made a session of its
// own (setsid, a double fork) or whose parent ended first, which no parent
// link or process group leads back to. The value is random, one per marker
// made, so that another run (of this program or of another worker of the
// same user) holds another.
//
//   ProcessMarker marker = make_process_marker("RIRORER_AGENT_RUN_MARKER");
//   spawn.env[marker.variable] = marker.value;
//   ... the run ends ...
//   end_processes_holding(marker, 2s);
//
//   a process's environment                 holds_marker
//   holds the entry, whole                   true
//   another value, a longer one, none        false
//   unreadable (another user's, a process    false
//   that made itself non-dumpable, gone)
//
// A process that clears its environment, or cannot be read, escapes the
// marker. The value is no credential: a process that holds it may show it.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace rirorer::process {

struct ProcessMarker {
  std::string variable;
  std::string value;  // 32 hexadecimal digits
};

// A marker under `variable` with a new value from the kernel's random
// source. core::OSError when it gives none.
ProcessMarker make_process_marker(std::string variable);

// Whether the environment process `pid` started with holds the marker
// (see above).
bool holds_marker(pid_t pid, const ProcessMarker& marker);

// The processes other than this one whose environment holds the marker, in
// ascending order: a snapshot.
std::vector<pid_t> processes_holding(const ProcessMarker& marker);

// How many times end_processes_holding looks again for holders that a
// holder started meanwhile, in each of its two rounds.
inline constexpr int MARKED_LISTINGS = 8;

struct MarkedProcessesEnd {
  std::vector<pid_t> terminated;    // sent SIGTERM
  std::vector<pid_t> force_killed;  // still running after the grace and sent SIGKILL
  std::vector<pid_t> left;          // still holding it at the end (could not be ended)
};

// Ends every process that holds the marker: SIGTERM to each holder found
// (the listing is taken again until it finds no new one, at most
// MARKED_LISTINGS times, so that what a holder starts meanwhile is found
// too), up to `grace` for them to end, then SIGKILL for every holder still
// there (listed again the same way) and up to KILLED_END_WAIT for each round
// of it to end. Each process is signalled through a pidfd opened before its
// marker is read again, so that a process that took over the id of an ended
// holder is never signalled. This process is never a holder; a holder that
// may not be signalled, or that no kill ends (stuck in the kernel), is
// waited for once and reported in `left`.
MarkedProcessesEnd end_processes_holding(const ProcessMarker& marker, std::chrono::nanoseconds grace);

}  // namespace rirorer::process
