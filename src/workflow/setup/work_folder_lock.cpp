#include "workflow/setup/work_folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

#include "support/core/errors.hpp"

namespace rirorer::workflow::setup {

std::string work_folder_held_message(const std::string& folder) {
  return "Work folder '" + folder +
         "' is held by another worker: one worker per work folder. Stop that worker, or give this one a "
         "--workdir of its own.";
}

WorkFolderLock WorkFolderLock::hold(const std::string& folder) {
  process::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) core::throw_os_error(errno, "Cannot open the work folder " + folder);
  int result = 0;
  do {
    result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) throw core::RuntimeError(work_folder_held_message(folder));
    core::throw_os_error(err, "Cannot lock the work folder " + folder);
  }
  return WorkFolderLock(std::move(fd));
}

}  // namespace rirorer::workflow::setup
