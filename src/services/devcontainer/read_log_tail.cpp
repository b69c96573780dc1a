#include "services/devcontainer/detail/read_log_tail.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/process/unique_fd.hpp"

namespace rirorer::services::devcontainer::detail {

std::pair<std::string, std::int64_t> read_log_tail(const std::string& log_path, std::size_t max_lines) {
  process::UniqueFd file(::open(log_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    if (errno == ENOENT) return {"", 0};
    core::throw_os_error(errno, "Cannot open the log file '" + log_path + "'");
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) core::throw_os_error(errno, "Cannot read the log file '" + log_path + "'");
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  const std::vector<std::string> lines = core::splitlines(core::replace_invalid_utf8(bytes));
  std::string tail;
  const std::size_t first = lines.size() > max_lines ? lines.size() - max_lines : 0;
  for (std::size_t i = first; i < lines.size(); ++i) tail += (i == first ? "" : "\n") + lines[i];
  return {tail, static_cast<std::int64_t>(lines.size())};
}

}  // namespace rirorer::services::devcontainer::detail
