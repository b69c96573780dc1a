#pragma once
// Test doubles of the phase middleware tests: the shared platform fake
// (testing/fakes/), and a collector of every record that reaches the
// package's root logger.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/rirorer_task.hpp"
#include "services/quorvelta/api/phase_log_entry.hpp"
#include "testing/fakes/services/quorvelta/api/fake_quorvelta_api_service.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::workflow::middleware::testing {

using services::quorvelta::PhaseLogEntry;

struct SeenRecord {
  std::string logger;
  std::string level;
  std::string message;
  std::string exc_text;
  std::chrono::system_clock::time_point created;
};

// Collects every record that reaches the package's root logger (or, with
// another name, that logger), without stopping its propagation; lowers the
// logger's level to TRACE while it lives.
class RecordCollector {
 public:
  explicit RecordCollector(const std::string& logger_name = "rirorer") : capture_(logger_name, logging::TRACE) {}

  std::vector<SeenRecord> records() const {
    std::vector<SeenRecord> out;
    for (const auto& record : capture_.records())
      out.push_back({record.logger_name, record.levelname, record.message, record.exc_text, record.created});
    return out;
  }
  // The records of one logger, as "LEVEL message".
  std::vector<std::string> lines(const std::string& logger_name) const { return capture_.lines_of(logger_name); }
  void clear() { capture_.clear(); }
  bool has(const std::string& level, const std::string& message) const {
    for (const SeenRecord& record : records())
      if (record.level == level && record.message == message) return true;
    return false;
  }

 private:
  rirorer::testing::LogCapture capture_;
};

}  // namespace rirorer::workflow::middleware::testing
