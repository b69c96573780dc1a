#include "testing/leftover_processes.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace rirorer::testing {

namespace {

// A process may end while its command line is read; its file then fails to
// read (the kernel answers "No such process"), which means it is gone.
std::string command_line_of(const std::filesystem::path& process_dir) {
  std::ifstream in(process_dir / "cmdline", std::ios::binary);
  std::string cmdline;
  try {
    cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return {};
  }
  return cmdline;
}

}  // namespace

std::vector<std::string> processes_naming(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string cmdline = command_line_of(entry.path());
    if (cmdline.find(folder.string()) != std::string::npos) found.push_back(cmdline);
  }
  return found;
}

}  // namespace rirorer::testing
