#pragma once
// A process left as a detached server is: `sleep 30` in a session of its
// own, whose parent has ended, with variables of the caller's added to its
// environment (a process marker, say). No parent link or process group leads
// to it from the caller; it holds none of the caller's output.
//
//   const pid_t left = testing::leave_detached_sleep({{marker.variable, marker.value}});
#include <sys/types.h>

#include <map>
#include <string>

namespace rirorer::testing {

// Its id, once it runs; std::runtime_error when it could not be left.
pid_t leave_detached_sleep(const std::map<std::string, std::string>& env);

}  // namespace rirorer::testing
