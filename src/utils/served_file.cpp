/*
 * Forwards each operation to the one descriptor held, so reading, overwriting and the type check
 * all concern the file that was opened, even if its path has since come to name another.
 */
#include "utils/served_file.hpp"

#include <sys/stat.h>

#include "support/core/input_bounds.hpp"
#include "support/os_path/os_path.hpp"
#include "utils/paths.hpp"

namespace rirorer::utils {

std::string ServedFile::read(const std::string& what) const {
  return os_path::read_descriptor_bounded(fd_.get(), core::MAX_SERVED_FILE_BYTES, what);
}

void ServedFile::overwrite(std::string_view text, const std::string& path) const {
  overwrite_descriptor_in_place(fd_.get(), text, path);
}

bool ServedFile::is_regular() const {
  struct stat st;
  return ::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace rirorer::utils
