#pragma once
// What tells the processes of this worker's application starts from
// everyone else's: every start script of the host start road runs with
// START_MARKER_VARIABLE set to this worker process's own random value, and
// whatever it starts inherits it, also a server it detaches from its
// session (setsid, a double fork), which no parent link or process group
// leads back to. A process whose environment holds the value is this
// worker's; one whose environment cannot be read, or holds another value
// (another worker's, of the same user), is not.
//
//   process of the port             started_by_this_worker
//   environment holds our value      true
//   another value, or none           false
//   environment unreadable           false (another user's, gone, too long)
//
// The value is no credential (a process that holds it may show it), but it
// goes to the start's processes alone: the agent, git, the test runner and
// the other roads never get it. It is a process marker of the process layer
// (support/process/process_marker.hpp), one for the worker's whole life.
#include <sys/types.h>

#include <string>

namespace rirorer::utils {

inline constexpr const char* START_MARKER_VARIABLE = "RIRORER_APPLICATION_START_MARKER";

// This worker process's value: 32 hexadecimal digits from the kernel's
// random source, made at the first call.
const std::string& start_marker();

// Whether process `pid` started under this worker's marker (see above).
bool started_by_this_worker(pid_t pid);

}  // namespace rirorer::utils
