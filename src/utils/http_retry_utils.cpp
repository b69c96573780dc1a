/*
 * Decides whether a failed HTTP request gets another attempt and waits out the delay before saying
 * so. The caller owns the request loop: it passes a zero-based attempt number with either a status
 * or an exception, and repeats the request when the answer is true. Delays grow exponentially up
 * to a cap.
 */
#include "utils/http_retry_utils.hpp"

#include <algorithm>
#include <cmath>

#include "support/logging/file_logger.hpp"
#include "utils/log_utils.hpp"

namespace rirorer::utils {

namespace {

constexpr logging::FileLogger<"rirorer.utils.http_retry_utils"> http_retry_utils_logger{};

// The tuple pointer only carries the list of types and is never dereferenced, so callers pass
// null. dynamic_cast also matches classes derived from a listed kind.
template <class... Kinds>
bool is_one_of(const std::exception& error, std::tuple<Kinds...>*) {
  return (... || (dynamic_cast<const Kinds*>(&error) != nullptr));
}

}  // namespace

bool is_retryable_status(long status) {
  return std::find(RETRYABLE_STATUS_CODES.begin(), RETRYABLE_STATUS_CODES.end(), status) !=
         RETRYABLE_STATUS_CODES.end();
}

bool is_retryable_exception(const std::exception& error) {
  return is_one_of(error, static_cast<RETRYABLE_EXCEPTIONS*>(nullptr));
}

// With base 1, factor 2 and cap 10, attempts 0 to 4 wait 1, 2, 4, 8 and 10 seconds. Note that the
// factor comes before the cap here, the reverse of the constructor.
double calculate_retry_delay(int attempt, double base_delay, double backoff_factor, double max_delay) {
  return std::min(base_delay * std::pow(backoff_factor, attempt), max_delay);
}

RetryOnFailure::RetryOnFailure(int max_attempts, double base_delay, double max_delay, double backoff_factor,
                               core::Sleeper& sleeper)
    : max_attempts_(max_attempts),
      base_delay_(base_delay),
      max_delay_(max_delay),
      backoff_factor_(backoff_factor),
      sleeper_(&sleeper) {
  if (max_attempts < 1)
    throw core::InvalidValueError("max_attempts must be at least 1, got " + std::to_string(max_attempts));
}

bool RetryOnFailure::retry_after_status(int attempt, std::optional<long> status) const {
  // With max_attempts 3, attempts 0 and 1 may wait and attempt 2 may not; with 1 there is no
  // retry. Giving up on a status logs nothing.
  if (!status || !is_retryable_status(*status) || attempt >= max_attempts_ - 1) return false;
  double delay = calculate_retry_delay(attempt, base_delay_, backoff_factor_, max_delay_);
  http_retry_utils_logger().warning("Request failed with status {}. Retrying in {:.2f}s (attempt {}/{})...", *status,
                                    delay, attempt + 1, max_attempts_);
  sleeper_->sleep(core::Seconds(delay));
  return true;
}

bool RetryOnFailure::retry_after_error(int attempt, const std::exception& error) const {
  // Tested before the attempt count, so an error of another kind is never logged as exhausted
  // retries.
  if (!is_retryable_exception(error)) return false;
  if (attempt >= max_attempts_ - 1) {
    http_retry_utils_logger().error("Request failed after {} attempts. Last error: {}", max_attempts_, error.what());
    return false;
  }
  double delay = calculate_retry_delay(attempt, base_delay_, backoff_factor_, max_delay_);
  // Only core::Error has kind(); other listed exceptions are logged as "Error".
  const auto* known = dynamic_cast<const core::Error*>(&error);
  const char* kind = known ? known->kind() : "Error";
  http_retry_utils_logger().warning("Request failed with {}: {}. Retrying in {:.2f}s (attempt {}/{})...", kind,
                                    error.what(), delay, attempt + 1, max_attempts_);
  sleeper_->sleep(core::Seconds(delay));
  return true;
}

RetryOnFailure retry_on_failure(core::Sleeper& sleeper, int max_attempts, double base_delay, double max_delay,
                                double backoff_factor) {
  return RetryOnFailure(max_attempts, base_delay, max_delay, backoff_factor, sleeper);
}

}  // namespace rirorer::utils
