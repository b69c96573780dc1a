#include "support/os_path/file_tail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::os_path {

std::optional<process::UniqueFd> open_regular_if_present(const std::string& path, const std::string& what) {
  // Without O_NONBLOCK opening a pipe with no writer would wait for one.
  process::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) {
    if (errno == ENOENT) return std::nullopt;
    core::throw_os_error(errno, "Cannot open the " + what + " '" + path + "'");
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) core::throw_os_error(errno, "Cannot read the " + what + " '" + path + "'");
  if (S_ISDIR(info.st_mode)) core::throw_os_error(EISDIR, "Cannot read the " + what + " '" + path + "'");
  if (!S_ISREG(info.st_mode)) throw core::OSError("Cannot read the " + what + " '" + path + "': not a regular file");
  return file;
}

FileTail read_range_tail(int fd, std::uint64_t from, std::uint64_t to, std::size_t max_bytes,
                         const std::string& message) {
  const std::uint64_t start = to - from > max_bytes ? to - max_bytes : from;
  std::string bytes(static_cast<std::size_t>(to - start), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(start + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      core::throw_os_error(errno, message);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  if (start == from) return {std::move(bytes), 0};
  const std::size_t boundary = core::character_boundary_from(bytes, 0);
  bytes.erase(0, boundary);
  return {std::move(bytes), start - from + boundary};
}

std::optional<FileTail> read_tail_if_present(const std::string& path, const std::string& what, std::size_t max_bytes) {
  const std::optional<process::UniqueFd> file = open_regular_if_present(path, what);
  if (!file) return std::nullopt;
  struct stat info {};
  const std::string message = "Cannot read the " + what + " '" + path + "'";
  if (::fstat(file->get(), &info) != 0) core::throw_os_error(errno, message);
  return read_range_tail(file->get(), 0, static_cast<std::uint64_t>(info.st_size), max_bytes, message);
}

}  // namespace rirorer::os_path
