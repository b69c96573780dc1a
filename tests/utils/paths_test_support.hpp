#pragma once
// Small fixtures for the file-helper tests: captured standard output, a
// pinned time zone, a temporary working folder and a captured module log.
#include <unistd.h>

#include <ctime>
#include <iostream>
#include <sstream>

#include "support/logging/logging.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::utils::paths_test {

// Everything written to std::cout while the object lives.
class CapturedStdout {
 public:
  CapturedStdout() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CapturedStdout() { std::cout.rdbuf(old_); }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  std::string str() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

// Sets TZ (a POSIX rule such as "UTC0" or "<+01>-1") and makes the C library
// read it again; restores both afterwards.
class PinnedTimeZone {
 public:
  explicit PinnedTimeZone(const char* tz) {
    env_.emplace("TZ", tz);
    tzset();
  }
  ~PinnedTimeZone() {
    env_.reset();
    tzset();
  }
  PinnedTimeZone(const PinnedTimeZone&) = delete;
  PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

 private:
  std::optional<rirorer::testing::ScopedEnv> env_;
};

// Runs the test body inside another working folder.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedWorkingFolder() { std::filesystem::current_path(old_); }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  std::filesystem::path old_;
};

// Lines "LEVEL message" logged by the file-helpers module during the test.
class CapturedModuleLog {
 public:
  CapturedModuleLog() : logger_(logging::get_logger("rirorer.utils.paths")) {
    handler_ = std::make_shared<logging::StreamHandler>(out_);
    handler_->set_formatter(std::make_shared<logging::Formatter>("%(levelname)s %(message)s"));
    logger_.add_handler(handler_);
    logger_.set_propagate(false);
    logger_.set_level(logging::DEBUG);
  }
  ~CapturedModuleLog() {
    logger_.remove_handler(handler_);
    logger_.set_level(logging::NOTSET);
    logger_.set_propagate(true);
  }
  CapturedModuleLog(const CapturedModuleLog&) = delete;
  CapturedModuleLog& operator=(const CapturedModuleLog&) = delete;
  std::string str() const { return out_.str(); }

 private:
  logging::Logger& logger_;
  std::ostringstream out_;
  std::shared_ptr<logging::StreamHandler> handler_;
};

}  // namespace rirorer::utils::paths_test
