/*
 * Lets a test read back what was logged and what lies on disk. While a RootLogCapture lives, its
 * Collector sits on the root logger as a handler and stores level and text of the records it
 * receives. The query methods work on a copy of that list taken under the Collector's mutex, so
 * other threads may log while a test reads. The free functions keep no state.
 */
#pragma once
// Helpers of the run-folder and process-registry tests: capturing log lines
// and looking at files.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "support/logging/logging.hpp"

namespace rirorer::workflow::run_folder_test {

struct LoggedLine {
  int level = 0;
  std::string message;
  bool operator==(const LoggedLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const LoggedLine& line) {
  return os << "[" << logging::level_name(line.level) << "] " << line.message;
}

// Collects what reaches the root logger (every module logger propagates to
// it) at DEBUG and above while it exists.
class RootLogCapture {
 public:
  // The old level is read here, before the body lowers it, so that the destructor can put it back.
  RootLogCapture() : old_level_(logging::root_logger().level()), collector_(std::make_shared<Collector>()) {
    logging::root_logger().set_level(logging::DEBUG);
    logging::root_logger().add_handler(collector_);
  }
  // Nested captures have to end in reverse order. If an outer one that saved INFO ended first, the
  // inner one would afterwards restore the DEBUG it had found.
  ~RootLogCapture() {
    logging::root_logger().remove_handler(collector_);
    logging::root_logger().set_level(old_level_);
  }
  RootLogCapture(const RootLogCapture&) = delete;
  RootLogCapture& operator=(const RootLogCapture&) = delete;

  std::vector<LoggedLine> lines() const { return collector_->lines(); }
  std::vector<LoggedLine> lines_from(int level) const {
    std::vector<LoggedLine> out;
    for (const auto& line : lines())
      if (line.level >= level) out.push_back(line);
    return out;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& line : lines()) out.push_back(line.message);
    return out;
  }
  std::vector<std::string> messages_at(int level) const {
    std::vector<std::string> out;
    for (const auto& line : lines())
      if (line.level == level) out.push_back(line.message);
    return out;
  }
  // Matches the whole message; a part of it is not enough.
  bool contains(const std::string& message) const {
    auto all = messages();
    return std::find(all.begin(), all.end(), message) != all.end();
  }
  bool contains(int level, const std::string& message) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), LoggedLine{level, message}) != all.end();
  }
  void clear() { collector_->clear(); }

 private:
  class Collector : public logging::Handler {
   public:
    std::vector<LoggedLine> lines() const {
      std::lock_guard lock(mutex_);
      return lines_;
    }
    void clear() {
      std::lock_guard lock(mutex_);
      lines_.clear();
    }

   protected:
    void emit(const logging::LogRecord& record) override {
      std::lock_guard lock(mutex_);
      lines_.push_back({record.levelno, record.message});
    }

   private:
    mutable std::mutex mutex_;
    std::vector<LoggedLine> lines_;
  };

  int old_level_;
  std::shared_ptr<Collector> collector_;
};

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Looks at a symbolic link itself, not at its target. The mask leaves at most 07777, so 0xFFFF
// cannot be a real mode and marks a failed lstat.
inline unsigned mode_bits(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

// Upper-case digits fail and an empty text passes, so callers check the length themselves.
inline bool is_lower_hex(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); });
}

// Sorted because the iterator promises no order. Subfolders are named but not entered, and a
// missing folder throws.
inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace rirorer::workflow::run_folder_test
