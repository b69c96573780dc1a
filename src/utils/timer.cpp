/*
 * Keeps the clock's reading from construction and subtracts it from a fresh one at each query, so
 * asking never stops or resets it.
 */
#include "utils/timer.hpp"

#include <fmt/format.h>

namespace rirorer::utils {

Timer::Timer(const core::Clock& clock) : clock_(&clock), start_(clock.monotonic()) {}

double Timer::elapsed() const { return core::Seconds(clock_->monotonic() - start_).count(); }

std::string Timer::elapsed_formatted() const { return fmt::format("{:.2f}s", elapsed()); }

}  // namespace rirorer::utils
