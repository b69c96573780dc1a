#pragma once
// The answer to a wait for a background run in a repository's container, as
// the coding agent's tool server receives it. Its JSON form holds the keys
// in this order:
//
//   status            "completed" (the run ended, by itself or killed by
//                     someone else), "timeout" (the time-out passed first and
//                     the run was killed) or "unknown_handle" (no run under
//                     the id)
//   handle_id         the id the caller passed
//   output_file       the run's log file on the host; "" for unknown_handle
//   output_tail       the last TAIL_LINES lines of that file, at most their
//                     last LOG_TAIL_BYTES bytes after a note of what was
//                     left out (detail/read_log_tail.hpp); "" without one
//   total_lines       the lines of that file; 0 without one
//   output_truncated  total_lines > TAIL_LINES, or the tail was cut to its
//                     bytes' bound
//   exit_code         only with "completed": the exit status, or minus the
//                     signal that ended the run
//
// The run registry answers the status, the id, the log file (not with
// unknown_handle) and the exit code; the manager reads the tail.
#include <cstdint>
#include <optional>
#include <string>

#include "support/core/enum_text.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::services::devcontainer {

enum class RunStatus { COMPLETED, TIMEOUT, UNKNOWN_HANDLE };

}  // namespace rirorer::services::devcontainer

template <>
struct rirorer::core::EnumTable<rirorer::services::devcontainer::RunStatus> {
  using E = rirorer::services::devcontainer::RunStatus;
  static constexpr std::string_view type_name = "RunStatus";
  static constexpr EnumEntry<E> entries[] = {
      {E::COMPLETED, "COMPLETED", "completed"},
      {E::TIMEOUT, "TIMEOUT", "timeout"},
      {E::UNKNOWN_HANDLE, "UNKNOWN_HANDLE", "unknown_handle"},
  };
};

namespace rirorer::services::devcontainer {

RIRORER_ENUM_OSTREAM(RunStatus);

struct RunWaitResult {
  RunStatus status = RunStatus::UNKNOWN_HANDLE;
  std::string handle_id;
  std::string output_file;
  std::string output_tail;
  std::int64_t total_lines = 0;
  bool output_truncated = false;
  std::optional<int> exit_code;

  static const core::JsonFields<RunWaitResult>& json_fields();
  bool operator==(const RunWaitResult&) const = default;
};

}  // namespace rirorer::services::devcontainer
