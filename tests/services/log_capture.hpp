#pragma once
// Collects the lines one logger writes, as "LEVEL message", from any thread.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "utils/log_utils.hpp"

namespace rirorer::services::quorvelta {

class LogCapture {
 public:
  explicit LogCapture(std::string_view logger_name) : log_(utils::get_logger(logger_name)) {
    handler_ = std::make_shared<Collector>();
    log_.add_handler(handler_);
    log_.set_propagate(false);
    log_.set_level(logging::DEBUG);
  }
  ~LogCapture() {
    log_.remove_handler(handler_);
    log_.set_propagate(true);
    log_.set_level(logging::NOTSET);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(handler_->mutex);
    return handler_->lines;
  }
  // Lines of one level ("DEBUG", "WARNING" ...), messages only.
  std::vector<std::string> messages(std::string_view level) const {
    std::vector<std::string> out;
    std::string prefix = std::string(level) + " ";
    for (const auto& line : lines())
      if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
    return out;
  }
  // The exception text attached to the lines, in order (empty for none).
  std::vector<std::string> traces() const {
    std::lock_guard lock(handler_->mutex);
    return handler_->traces;
  }
  bool contains(std::string_view fragment) const {
    auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(fragment) != l.npos; });
  }
  // Waits (up to `timeout`) for a line holding `fragment`, written by any thread.
  bool wait_for(std::string_view fragment, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(handler_->mutex);
    return handler_->written.wait_for(lock, timeout, [&] {
      return std::any_of(handler_->lines.begin(), handler_->lines.end(),
                         [&](const std::string& l) { return l.find(fragment) != l.npos; });
    });
  }
  void clear() {
    std::lock_guard lock(handler_->mutex);
    handler_->lines.clear();
    handler_->traces.clear();
  }

 private:
  struct Collector : logging::Handler {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> traces;
    std::condition_variable written;

   protected:
    void emit(const logging::LogRecord& record) override {
      std::lock_guard lock(mutex);
      lines.push_back(record.levelname + " " + record.message);
      traces.push_back(record.exc_text);
      written.notify_all();
    }
  };

  utils::MyLogger& log_;
  std::shared_ptr<Collector> handler_;
};

}  // namespace rirorer::services::quorvelta
