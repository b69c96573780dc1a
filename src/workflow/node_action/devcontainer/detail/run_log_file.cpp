/*
 * Reads the end of a run's output through the shared tail reader, repairs its text and puts a note
 * in front when bytes were left out.
 */
#include "workflow/node_action/devcontainer/detail/run_log_file.hpp"

#include "support/core/left_out_note.hpp"
#include "support/core/pytext.hpp"
#include "support/os_path/file_tail.hpp"

namespace rirorer::workflow::node_action::detail {

std::optional<std::string> read_run_log_file(const std::string& path, std::size_t max_bytes) {
  std::optional<os_path::FileTail> tail = os_path::read_tail_if_present(path, "output file", max_bytes);
  if (!tail) return std::nullopt;
  std::string text = core::replace_invalid_utf8(tail->bytes);
  // The note counts bytes of the file, not of the repaired text.
  return tail->left_out > 0 ? core::left_out_note(tail->left_out) + text : text;
}

}  // namespace rirorer::workflow::node_action::detail
