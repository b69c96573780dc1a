#pragma once
// A bounded wait with a one-line live display: up to `total_attempts`
// attempts `sleep_seconds` apart, ended early once the exit criterion holds.
// On a terminal the console shows a spinner beside the description and the
// attempt's number out of the total while it waits; the line is removed when
// the wait ends.
#include <functional>
#include <stop_token>
#include <string>

#include "helper/console_ui/console_handler.hpp"
#include "support/core/clock.hpp"

namespace rirorer::helper::console_ui {

class ProgressMonitor {
 public:
  // `sleeper` passes the pauses; there is no default, so that each wait says
  // whether a stop of the worker ends them.
  ProgressMonitor(int total_attempts, int sleep_seconds, core::Sleeper& sleeper, Console& console);

  // Blocks the calling thread until the callback returns true, the attempts
  // run out, or `stop` is requested. The callback runs before each pause and
  // never after the last one. A stop requested during a pause takes effect
  // when the pause ends. Errors of the callback or the sleeper pass through
  // after the display is removed. Reports nothing: the caller checks its
  // condition itself afterwards.
  void start(const std::string& task_description = "Processing...",
             const std::function<bool()>& exit_criteria_callback = {}, std::stop_token stop = {});

  int total_attempts() const { return total_attempts_; }
  int sleep_seconds() const { return sleep_seconds_; }

 private:
  void draw(const std::string& description);

  int total_attempts_;
  int sleep_seconds_;
  core::Sleeper& sleeper_;
  Console& console_;
  std::size_t frame_ = 0;
};

}  // namespace rirorer::helper::console_ui
