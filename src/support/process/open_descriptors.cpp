#include "support/process/open_descriptors.hpp"

#include <dirent.h>

#include <cstring>

namespace rirorer::process {

std::optional<std::size_t> count_open_descriptors() {
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return std::nullopt;
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(folder))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(folder);
  // The listing's own descriptor was among them.
  return count - 1;
}

}  // namespace rirorer::process
