#pragma once
// The build log and the run log of a compose attempt. Every open refuses a
// symbolic link at the path and creates a missing file readable by its owner
// alone: without a log folder the build log sits in the shared /tmp, where
// another local user could otherwise point the worker at a file of their
// choosing.
#include <string>
#include <string_view>

namespace rirorer::helper::app_runner {

class LogFile {
 public:
  enum class Mode { Truncate, Append };
  // core::OSError (by kind) when the file cannot be opened.
  LogFile(const std::string& path, Mode mode);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Writes all of `text` at once (no buffering); core::OSError on failure.
  void write(std::string_view text);
  // core::OSError when closing fails; a second close does nothing.
  void close();
  bool is_open() const noexcept { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace rirorer::helper::app_runner
