#include "utils/start_marker.hpp"

#include "support/process/proc_info.hpp"
#include "utils/hash_generator.hpp"

namespace rirorer::utils {

const std::string& start_marker() {
  // Never destroyed: the exit-time clean-up asks for it after the static
  // objects made since its hook was installed are gone.
  static const std::string* const marker = new std::string(generate_random_hex(16));
  return *marker;
}

bool started_by_this_worker(pid_t pid) {
  return process::look_for_environment_entry(pid, START_MARKER_VARIABLE, start_marker()) ==
         process::EnvironmentLook::Holds;
}

}  // namespace rirorer::utils
