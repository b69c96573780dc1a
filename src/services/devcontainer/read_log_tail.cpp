#include "services/devcontainer/detail/read_log_tail.hpp"

#include <optional>
#include <vector>

#include "support/core/pytext.hpp"
#include "support/os_path/os_path.hpp"

namespace rirorer::services::devcontainer::detail {

std::pair<std::string, std::int64_t> read_log_tail(const std::string& log_path, std::size_t max_lines) {
  const std::optional<std::string> bytes = os_path::read_bytes_if_present(log_path, "log file");
  if (!bytes) return {"", 0};
  const std::vector<std::string> lines = core::splitlines(core::replace_invalid_utf8(*bytes));
  std::string tail;
  const std::size_t first = lines.size() > max_lines ? lines.size() - max_lines : 0;
  for (std::size_t i = first; i < lines.size(); ++i) tail += (i == first ? "" : "\n") + lines[i];
  return {tail, static_cast<std::int64_t>(lines.size())};
}

}  // namespace rirorer::services::devcontainer::detail
