#pragma once
// A file of the project folder opened to be served (ProjectFolder::open_served
// alone makes one, once the file is judged). A file is served whole, and a
// file may grow once opened (or report no size, as /proc's do), so its one
// read is the bounded one; its descriptor is never handed out, so no reader
// can read the file in any other way.
//
//   read(what)              the whole content, read no further than
//                           core::MAX_SERVED_FILE_BYTES
//     past the bound        OSError "<what>: File of <size now> bytes is larger than the bound of <bound> bytes",
//                           "of at least <bound + 1> bytes" when its size now says less
//     a failed read         OSError with `what` and the system's reason
//   overwrite(text, path)   the content replaced in place (utils::overwrite_descriptor_in_place); `path`
//                           names it in messages
//   is_regular()            what is open is a regular file
#include <string>
#include <string_view>
#include <utility>

#include "support/process/unique_fd.hpp"

namespace rirorer::utils {

class ProjectFolder;

class ServedFile {
 public:
  // Nothing open: every operation fails as on a closed descriptor.
  ServedFile() = default;

  std::string read(const std::string& what) const;
  void overwrite(std::string_view text, const std::string& path) const;
  bool is_regular() const;

 private:
  friend class ProjectFolder;

  explicit ServedFile(process::UniqueFd fd) : fd_(std::move(fd)) {}

  process::UniqueFd fd_;
};

}  // namespace rirorer::utils
