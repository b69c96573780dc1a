#pragma once
// Records what reaches a logger while a test runs, from any thread.
//
//   rirorer::testing::LogCapture log("rirorer.workflow.runner");
//   run_something();
//   EXPECT_THAT(log.messages(logging::WARNING), ElementsAre("Retrying"));
#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/logging/logging.hpp"

namespace rirorer::testing {

// The level and message of one record, to compare whole logs with.
struct LoggedLine {
  int level = logging::NOTSET;
  std::string message;
  bool operator==(const LoggedLine&) const = default;
};
// "[LEVEL] message"
std::ostream& operator<<(std::ostream& os, const LoggedLine& line);

// Whether records go on to the captured logger's ancestors meanwhile.
enum class Propagation { keep, stop };

// Attaches to one logger ("root" or "" for the root) while alive and keeps a
// copy of every record of that logger and its descendants. The logger's
// level is lowered to `level` meanwhile and restored afterwards; a stopped
// propagation is switched back on.
class LogCapture {
 public:
  explicit LogCapture(std::string_view logger_name = "root", int level = logging::DEBUG,
                      Propagation propagation = Propagation::keep);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<logging::LogRecord> records() const;
  // The level and message of every record, in order.
  std::vector<LoggedLine> logged_lines() const;
  // "LEVEL message" of every record, in order.
  std::vector<std::string> lines() const;
  // The same, of the records of exactly that logger.
  std::vector<std::string> lines_of(std::string_view logger_name) const;
  std::vector<std::string> messages() const;
  std::vector<std::string> messages(int level) const;
  std::vector<std::string> messages(std::string_view level_name) const;
  // The exception text of every record, in order ("" for none).
  std::vector<std::string> exc_texts() const;
  // Whether a message holds `fragment`.
  bool contains(std::string_view fragment) const;
  // Waits up to `timeout` for a record that `match`es (or whose message
  // holds `fragment`), written by any thread.
  bool wait_for(const std::function<bool(const logging::LogRecord&)>& match,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_for(std::string_view fragment, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void clear();
  // Runs `action` once, on the thread that writes it, as soon as a record
  // whose message holds `fragment` has been recorded: something happens at
  // an exact point of the code under test (a stop requested there, say).
  void on_message(std::string fragment, std::function<void()> action);

 private:
  class Recorder;
  logging::Logger& logger_;
  int previous_level_;
  Propagation propagation_;
  std::shared_ptr<Recorder> recorder_;
};

}  // namespace rirorer::testing
