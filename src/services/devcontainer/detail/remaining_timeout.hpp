#pragma once
// Private to the dev-container manager (tests may include it): the time
// left of a container's readiness deadline before each of its phases (the
// image build, the startup lock, the container's startup).
//
// | deadline                 | gives                                         |
// |--------------------------|-----------------------------------------------|
// | none                     | nothing (no limit)                            |
// | later than the clock now | the seconds left                              |
// | now or passed            | ReadinessTimeoutError naming the repository   |
// |                          | and the phase                                 |
#include <optional>
#include <string>

#include "support/core/errors.hpp"
#include "support/core/wait_clock.hpp"

namespace rirorer::services::devcontainer::detail {

class ReadinessTimeoutError : public core::TimeoutError {
 public:
  using core::TimeoutError::TimeoutError;
  const char* kind() const noexcept override { return "ReadinessTimeoutError"; }
};

std::optional<double> remaining_timeout(std::optional<core::WaitClock::time_point> deadline,
                                        const core::WaitClock& clock, const std::string& repo,
                                        const std::string& phase);

}  // namespace rirorer::services::devcontainer::detail
