#pragma once
// The answer to a foreground command in a repository's container, as the
// coding agent's tool server receives it. Its JSON form holds the keys in
// this order:
//
//   exit_code         the command's exit status; 124 after a time-out, 1 after
//                     any other failure of the run
//   repo              the repository's name
//   output_file       the file the output was written to
//   output_tail       the last kept output lines joined by "\n"; the time-out's
//                     or the failure's text instead of output after those
//   total_lines       the kept output lines (0 after a time-out or failure)
//   output_truncated  total_lines > TAIL_LINES: the tail is not the whole output
//   failure_reason    only where a failure has a reason to name (left out
//                     when absent)
#include <cstdint>
#include <optional>
#include <string>

#include "support/core/json_fwd.hpp"

namespace rirorer::services::devcontainer {

struct ExecResult {
  int exit_code = 0;
  std::string repo;
  std::string output_file;
  std::string output_tail;
  std::int64_t total_lines = 0;
  bool output_truncated = false;
  std::optional<std::string> failure_reason;

  static const core::JsonFields<ExecResult>& json_fields();
  bool operator==(const ExecResult&) const = default;
};

}  // namespace rirorer::services::devcontainer
