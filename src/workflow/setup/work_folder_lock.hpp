#pragma once
// One worker per work folder: an advisory lock (flock) on the folder's own
// descriptor, taken without waiting and held until this object goes away or
// the process ends, however it ends (the kernel drops it with the last
// descriptor). No lock file is made, and the state file, which is replaced
// by rename, is not the lock's object. The descriptor is closed on exec, so
// a child the worker starts never keeps the folder held after the worker.
//
//   the folder free                 -> held
//   another process holds it        -> core::RuntimeError, message
//                                      work_folder_held_message(folder)
//   the folder cannot be opened     -> the file system's error (core::OSError)
//     or locked otherwise
//
// Other commands may share a folder; only the self-hosted command takes it.
#include <string>
#include <utility>

#include "support/process/unique_fd.hpp"

namespace rirorer::workflow::setup {

// "Work folder '<folder>' is held by another worker: …" with the fix.
std::string work_folder_held_message(const std::string& folder);

class WorkFolderLock {
 public:
  // Locks `folder`, an existing folder, for this process.
  static WorkFolderLock hold(const std::string& folder);

 private:
  explicit WorkFolderLock(process::UniqueFd fd) : fd_(std::move(fd)) {}
  process::UniqueFd fd_;
};

}  // namespace rirorer::workflow::setup
