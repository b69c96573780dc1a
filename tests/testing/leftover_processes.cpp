#include "testing/leftover_processes.hpp"

#include <fstream>
#include <iterator>

namespace rirorer::testing {

std::vector<std::string> processes_naming(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find(folder.string()) != std::string::npos) found.push_back(cmdline);
  }
  return found;
}

}  // namespace rirorer::testing
