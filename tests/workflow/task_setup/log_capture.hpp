#pragma once
// Collects the records that reach a logger (and its descendants) while the
// capture lives, with the logger's threshold lowered to TRACE meanwhile.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/logging/logging.hpp"

namespace rirorer::workflow::testing_support {

class LogCapture {
 public:
  struct Line {
    int level;
    std::string message;
    bool operator==(const Line&) const = default;
  };

  explicit LogCapture(std::string_view logger_name = "rirorer")
      : logger_(logging::get_logger(logger_name)), handler_(std::make_shared<Handler>()) {
    previous_level_ = logger_.level();
    logger_.set_level(logging::TRACE);
    logger_.add_handler(handler_);
  }
  ~LogCapture() {
    logger_.remove_handler(handler_);
    logger_.set_level(previous_level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> lines() const {
    std::lock_guard lock(handler_->mutex);
    return handler_->lines;
  }
  // The messages logged at `level`, in order.
  std::vector<std::string> messages(int level) const {
    std::vector<std::string> out;
    for (const Line& line : lines())
      if (line.level == level) out.push_back(line.message);
    return out;
  }
  bool contains(std::string_view text) const {
    for (const Line& line : lines())
      if (line.message.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  struct Handler : logging::Handler {
    mutable std::mutex mutex;
    std::vector<Line> lines;
    void emit(const logging::LogRecord& record) override {
      std::lock_guard lock(mutex);
      lines.push_back({record.levelno, record.message});
    }
  };

  logging::Logger& logger_;
  std::shared_ptr<Handler> handler_;
  int previous_level_ = logging::NOTSET;
};

}  // namespace rirorer::workflow::testing_support
