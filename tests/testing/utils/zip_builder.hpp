#pragma once
// ZIP archives built in memory for the tests of what reads them.
#include <string>
#include <vector>

namespace rirorer::testing {

struct ZipEntry {
  enum class Kind { file, folder, symlink };
  std::string name;
  std::string content;  // a symlink's target
  Kind kind = Kind::file;
};

// The archive's bytes, its members in the given order.
std::string make_zip(const std::vector<ZipEntry>& entries);

}  // namespace rirorer::testing
