#include "utils/start_marker.hpp"

#include "support/process/process_marker.hpp"

namespace rirorer::utils {

namespace {
const process::ProcessMarker& worker_start_marker() {
  // Never destroyed: the exit-time clean-up asks for it after the static
  // objects made since its hook was installed are gone.
  static const process::ProcessMarker* const marker =
      new process::ProcessMarker(process::make_process_marker(START_MARKER_VARIABLE));
  return *marker;
}
}  // namespace

const std::string& start_marker() { return worker_start_marker().value; }

bool started_by_this_worker(pid_t pid) { return process::holds_marker(pid, worker_start_marker()); }

}  // namespace rirorer::utils
