#pragma once
// Collects the records one logger writes during a test.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/logging/logging.hpp"

namespace rirorer::workflow::testing {

struct CapturedLine {
  std::string level;
  std::string message;
  bool operator==(const CapturedLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const CapturedLine& line) {
  return os << line.level << " " << line.message;
}

class LogCapture {
 public:
  explicit LogCapture(std::string logger_name)
      : logger_(logging::get_logger(logger_name)), handler_(std::make_shared<Collector>()) {
    logger_.add_handler(handler_);
    logger_.set_propagate(false);
    logger_.set_level(logging::DEBUG);
  }
  ~LogCapture() {
    logger_.remove_handler(handler_);
    logger_.set_propagate(true);
    logger_.set_level(logging::NOTSET);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<CapturedLine>& lines() const { return handler_->lines; }
  void clear() { handler_->lines.clear(); }

 private:
  struct Collector : logging::Handler {
    std::vector<CapturedLine> lines;
    void emit(const logging::LogRecord& record) override { lines.push_back({record.levelname, record.message}); }
  };

  logging::Logger& logger_;
  std::shared_ptr<Collector> handler_;
};

}  // namespace rirorer::workflow::testing
