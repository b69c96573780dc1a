#include "workflow/node_action/devcontainer/detail/run_log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/process/unique_fd.hpp"

namespace rirorer::workflow::node_action::devcontainer::detail {

std::optional<std::string> read_run_log_file(const std::string& path) {
  process::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    if (errno == ENOENT) return std::nullopt;
    core::throw_os_error(errno, "Cannot open the output file '" + path + "'");
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) core::throw_os_error(errno, "Cannot read the output file '" + path + "'");
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return core::replace_invalid_utf8(bytes);
}

}  // namespace rirorer::workflow::node_action::devcontainer::detail
