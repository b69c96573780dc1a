#include "workflow/node_action/devcontainer/detail/run_log_file.hpp"

#include "support/core/pytext.hpp"
#include "support/os_path/os_path.hpp"

namespace rirorer::workflow::node_action::detail {

std::optional<std::string> read_run_log_file(const std::string& path) {
  std::optional<std::string> bytes = os_path::read_bytes_if_present(path, "output file");
  if (!bytes) return std::nullopt;
  return core::replace_invalid_utf8(*bytes);
}

}  // namespace rirorer::workflow::node_action::detail
