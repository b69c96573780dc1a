#include "helper/app_runner/compose_log_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/core/errors.hpp"

namespace rirorer::helper::app_runner {

LogFile::LogFile(const std::string& path, Mode mode) : path_(path) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (mode == Mode::Append ? O_APPEND : O_TRUNC);
  fd_ = ::open(path.c_str(), flags, 0600);
  if (fd_ < 0) core::throw_os_error(errno, "cannot open '" + path + "'");
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::write(std::string_view text) {
  if (fd_ < 0) throw core::OSError("write to the closed file '" + path_ + "'");
  while (!text.empty()) {
    const ssize_t written = ::write(fd_, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      core::throw_os_error(errno, "cannot write '" + path_ + "'");
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void LogFile::close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) core::throw_os_error(errno, "cannot close '" + path_ + "'");
}

}  // namespace rirorer::helper::app_runner
