#include "workflow/runner/execution/timeout_provider.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <string>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "support/process/unique_fd.hpp"

namespace rirorer::workflow::runner {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.runner.execution.timeout_provider"> timeout_provider_logger{};

// The number as it was passed: 300 as "300", 0.5 as "0.5".
std::string seconds_text(double seconds) {
  if (std::isfinite(seconds) && seconds == std::floor(seconds) && std::fabs(seconds) < 1e15)
    return std::to_string(static_cast<long long>(seconds));
  return core::py_float_repr(seconds);
}

// Reads up to and including the next line feed (or to the end of the
// input), one byte at a time so that nothing after the line is taken.
void discard_line(int fd) {
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR) continue;
      core::throw_os_error(errno, "Cannot read the terminal input");
    }
    if (c == '\n') return;
  }
}

// A descriptor that becomes readable once `stop` is requested, for poll().
class StopWake {
 public:
  explicit StopWake(const std::stop_token& stop)
      : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), on_stop_(stop, Notify{fd_.get()}) {
    if (!fd_) core::throw_os_error(errno, "Cannot create the stop event of a wait");
  }
  int fd() const { return fd_.get(); }

 private:
  struct Notify {
    int fd;
    void operator()() const noexcept {
      const std::uint64_t one = 1;
      if (fd >= 0) [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
    }
  };
  process::UniqueFd fd_;  // declared first: the callback below writes to it
  std::stop_callback<Notify> on_stop_;
};

}  // namespace

TimeoutProvider::TimeoutProvider(int timeout_hours, core::Sleeper& sleeper, std::stop_token stop)
    : TimeoutProvider(timeout_hours, core::system_clock(), sleeper, STDIN_FILENO, std::move(stop)) {}

TimeoutProvider::TimeoutProvider(int timeout_hours, const core::Clock& clock, core::Sleeper& sleeper, int input_fd,
                                 std::stop_token stop)
    : clock_(clock),
      sleeper_(sleeper),
      input_fd_(input_fd),
      stop_(std::move(stop)),
      start_time_(clock.now()),
      timeout_duration_(std::chrono::hours(timeout_hours)) {}

bool TimeoutProvider::is_expired() const { return clock_.now() - start_time_ > timeout_duration_; }

void TimeoutProvider::sleep(double seconds) {
  // Decided anew for every wait: the terminal may come and go.
  if (input_fd_ >= 0 && ::isatty(input_fd_) == 1) {
    sleep_interactive(seconds);
    return;
  }
  timeout_provider_logger().debug("Sleeping for {} seconds...", seconds_text(seconds));
  sleeper_.sleep(core::Seconds(seconds));
}

void TimeoutProvider::sleep_interactive(double seconds) {
  timeout_provider_logger().debug("Sleeping for {} seconds... (press Enter to poll now)", seconds_text(seconds));
  const auto deadline = clock_.monotonic() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                 core::Seconds(seconds));
  const StopWake stop_wake(stop_);
  for (;;) {
    const auto remaining = deadline - clock_.monotonic();
    if (remaining <= std::chrono::steady_clock::duration::zero()) return;
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    pollfd watched[2] = {{input_fd_, POLLIN, 0}, {stop_wake.fd(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, static_cast<int>(std::min<long long>(millis, 24LL * 3600 * 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && (watched[1].revents & POLLIN) != 0) return;  // stopped: the caller leaves
    if (ready < 0 || (ready > 0 && (watched[0].revents & POLLNVAL) != 0)) {
      // The input cannot be watched: the rest of the wait is a plain one.
      const auto rest = std::max(deadline - clock_.monotonic(), std::chrono::steady_clock::duration::zero());
      sleeper_.sleep(std::chrono::duration_cast<core::Seconds>(rest));
      return;
    }
    if (ready > 0) {
      discard_line(input_fd_);
      timeout_provider_logger().info("Input received -> polling now (skipping the remaining wait).");
      return;
    }
  }
}

}  // namespace rirorer::workflow::runner
