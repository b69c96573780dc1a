#include "services/devcontainer/helpers/dockerignore_sync.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "services/devcontainer/helpers/service_resolver.hpp"
#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"
#include "support/process/unique_fd.hpp"

namespace rirorer::services::devcontainer {
namespace {

constexpr logging::FileLogger<"rirorer.services.devcontainer.helpers.dockerignore_sync"> dockerignore_sync_logger{};

// Copies the open `source` into `destination`, which must not exist (a
// link in its place, dangling or not, is refused by the exclusive create),
// with the source's permission bits and times. A failure removes what it
// created and passes on.
void copy_with_mode_and_times(int source, const struct stat& info, const std::string& destination) {
  process::UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) core::throw_os_error(errno, "Cannot create " + destination);
  try {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(source, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) core::throw_os_error(errno, "Cannot read the ignore file for " + destination);
      if (got == 0) break;
      for (ssize_t done = 0; done < got;) {
        const ssize_t put = ::write(out.get(), buffer + done, static_cast<std::size_t>(got - done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) core::throw_os_error(errno, "Cannot write " + destination);
        done += put;
      }
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::fchmod(out.get(), info.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0)
      core::throw_os_error(errno, "Cannot set the mode and times of " + destination);
  } catch (...) {
    ::unlink(destination.c_str());
    throw;
  }
}

}  // namespace

DockerignoreSync::DockerignoreSync(const std::vector<utils::ComposeService>& services, std::string compose_dir)
    : services_(services), compose_dir_(std::move(compose_dir)) {
  std::set<std::string> seen_contexts;
  try {
    for (const utils::ComposeService& service : services_) {
      const auto context_root = resolve_build_context(service, compose_dir_);
      if (!context_root || !seen_contexts.insert(*context_root).second) continue;
      if (auto copied = copy_one(service, *context_root)) copied_paths_.push_back(std::move(*copied));
    }
  } catch (...) {
    remove_copies();
    throw;
  }
}

DockerignoreSync::~DockerignoreSync() { remove_copies(); }

std::optional<std::string> DockerignoreSync::copy_one(const utils::ComposeService& service,
                                                      const std::string& context_root) const {
  const auto dockerfile = resolve_dockerfile_path(service, compose_dir_);
  if (!dockerfile) return std::nullopt;
  const std::string source = *dockerfile + ".dockerignore";
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(source, ignored)) return std::nullopt;
  const std::string destination = context_root + "/.dockerignore";
  struct stat existing {};
  if (::lstat(destination.c_str(), &existing) == 0) {
    dockerignore_sync_logger().debug_ui(".dockerignore already exists at {}, skipping copy for {}", context_root, service.name);
    return std::nullopt;
  }
  process::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!in || ::fstat(in.get(), &info) != 0) core::throw_os_error(errno, "Cannot read " + source);
  copy_with_mode_and_times(in.get(), info, destination);
  dockerignore_sync_logger().debug_ui("Copied {} -> {} (workaround for devcontainers/cli#969)", source, destination);
  return destination;
}

void DockerignoreSync::remove_copies() noexcept {
  for (const std::string& path : copied_paths_) {
    try {
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
          dockerignore_sync_logger().debug_ui("Failed to remove copied .dockerignore {}: {}", path, std::strerror(errno));
      } else if (S_ISREG(info.st_mode)) {
        if (::unlink(path.c_str()) == 0)
          dockerignore_sync_logger().debug_ui("Cleaned up copied .dockerignore: {}", path);
        else
          dockerignore_sync_logger().debug_ui("Failed to remove copied .dockerignore {}: {}", path, std::strerror(errno));
      }
    } catch (...) {  // a log line that cannot be written stops no deletion
    }
  }
  copied_paths_.clear();
}

}  // namespace rirorer::services::devcontainer
