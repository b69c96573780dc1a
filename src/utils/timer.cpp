#include "utils/timer.hpp"

#include <fmt/format.h>

namespace rirorer::utils {

Timer::Timer(const core::Clock& clock) : clock_(&clock), _start(clock.monotonic()) {}

double Timer::elapsed() const { return core::Seconds(clock_->monotonic() - _start).count(); }

std::string Timer::elapsed_formatted() const { return fmt::format("{:.2f}s", elapsed()); }

}  // namespace rirorer::utils
