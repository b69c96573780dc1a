#pragma once
// Helpers of the run-folder and process-registry tests: capturing log lines
// and looking at files.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/log_capture.hpp"

namespace rirorer::workflow::run_folder_test {

using LoggedLine = rirorer::testing::LoggedLine;

// Collects what reaches the root logger (every module logger propagates to
// it) at DEBUG and above while it exists.
class RootLogCapture {
 public:
  std::vector<LoggedLine> lines() const { return capture_.logged_lines(); }
  std::vector<LoggedLine> lines_from(int level) const {
    std::vector<LoggedLine> out;
    for (const auto& line : lines())
      if (line.level >= level) out.push_back(line);
    return out;
  }
  std::vector<std::string> messages() const { return capture_.messages(); }
  std::vector<std::string> messages_at(int level) const { return capture_.messages(level); }
  bool contains(const std::string& message) const {
    auto all = messages();
    return std::find(all.begin(), all.end(), message) != all.end();
  }
  bool contains(int level, const std::string& message) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), LoggedLine{level, message}) != all.end();
  }
  void clear() { capture_.clear(); }

 private:
  rirorer::testing::LogCapture capture_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline unsigned mode_bits(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

inline bool is_lower_hex(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); });
}

inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace rirorer::workflow::run_folder_test
