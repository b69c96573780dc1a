#include "helper/console_ui/progress_monitor.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace rirorer::helper::console_ui {
namespace {

// Braille spinner frames. The monitor starts no thread of its own, so the
// spinner moves on each redraw (once per attempt).
constexpr std::array<std::string_view, 10> kSpinnerFrames{"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};

// Removes the display line on every way out of start().
class DisplayGuard {
 public:
  explicit DisplayGuard(Console& console) : console_(console) {}
  ~DisplayGuard() { console_.clear_transient(); }
  DisplayGuard(const DisplayGuard&) = delete;
  DisplayGuard& operator=(const DisplayGuard&) = delete;

 private:
  Console& console_;
};

}  // namespace

ProgressMonitor::ProgressMonitor(int total_attempts, int sleep_seconds, core::Sleeper& sleeper, Console& console)
    : total_attempts_(total_attempts), sleep_seconds_(sleep_seconds), sleeper_(sleeper), console_(console) {}

void ProgressMonitor::draw(const std::string& description) {
  std::string_view frame = kSpinnerFrames[frame_++ % kSpinnerFrames.size()];
  console_.show_transient(fmt::format("{} {}", frame, description));
}

void ProgressMonitor::start(const std::string& task_description, const std::function<bool()>& exit_criteria_callback,
                            std::stop_token stop) {
  DisplayGuard guard(console_);
  draw(fmt::format("{} 1 of {}", task_description, total_attempts_));
  for (int i = 0; i < total_attempts_; ++i) {
    if (stop.stop_requested()) break;
    if (exit_criteria_callback && exit_criteria_callback()) break;
    if (stop.stop_requested()) break;
    draw(fmt::format("{} {} of {}", task_description, i + 1, total_attempts_));
    sleeper_.sleep(core::Seconds(sleep_seconds_));
  }
  draw("Completed");
}

}  // namespace rirorer::helper::console_ui
