#pragma once
// Repeats an HTTP request while the server answers with a transient status or
// the HTTP client fails, waiting longer before each repetition.
//
//   auto send = utils::retry_on_failure(sleeper)([&](const http::Request& r) { return client.send(r); });
//   http::Response response = send(request);   // at most 10 calls, waits of 1, 2, 4 ... 60 s
//
// The operation returns a response; its status is read from a member
// `status_code()`, `status_code` or `status`. A response without any of them
// is returned at once.
#include <array>
#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "support/core/clock.hpp"
#include "support/core/errors.hpp"

namespace rirorer::utils {

// The HTTP statuses that count as transient.
inline constexpr std::array<long, 7> RETRYABLE_STATUS_CODES{403, 408, 429, 500, 502, 503, 504};
// The failures of the HTTP client that are retried (kinds derived from them too).
using RETRYABLE_EXCEPTIONS = std::tuple<core::ConnectionError, core::TimeoutError, core::RequestError>;

bool is_retryable_status(long status);
bool is_retryable_exception(const std::exception& error);

// The wait after the failed attempt number `attempt` (from 0):
// min(base_delay * backoff_factor ^ attempt, max_delay) seconds.
double calculate_retry_delay(int attempt, double base_delay, double backoff_factor, double max_delay);

namespace detail {

template <class R>
std::optional<long> status_code_of(const R& response) {
  if constexpr (requires { { response.status_code() } -> std::convertible_to<long>; })
    return static_cast<long>(response.status_code());
  else if constexpr (requires { { response.status_code } -> std::convertible_to<long>; })
    return static_cast<long>(response.status_code);
  else if constexpr (requires { { response.status_code } -> std::convertible_to<std::optional<long>>; })
    return std::optional<long>(response.status_code);
  else if constexpr (requires { { response.status } -> std::convertible_to<long>; })
    return static_cast<long>(response.status);
  else
    return std::nullopt;
}

}  // namespace detail

// One wrapping's settings, fixed when the operation is wrapped. The sleeper
// must outlive every wrapped operation.
class RetryOnFailure {
 public:
  // A max_attempts below 1 raises core::InvalidValueError.
  RetryOnFailure(int max_attempts, double base_delay, double max_delay, double backoff_factor,
                 core::Sleeper& sleeper);

  int max_attempts() const { return max_attempts_; }
  double base_delay() const { return base_delay_; }
  double max_delay() const { return max_delay_; }
  double backoff_factor() const { return backoff_factor_; }

  // The wrapped operation: takes the operation's arguments and hands them
  // to it unchanged at every attempt.
  template <class Operation>
  auto operator()(Operation operation) const {
    return [retry = *this, operation = std::move(operation)](auto&&... args) {
      return retry.call([&]() { return std::invoke(operation, args...); });
    };
  }

  // Runs `operation` (no arguments) under the retry loop and returns its last
  // response: a transient status on the last attempt comes back as it is.
  // A retried failure on the last attempt is logged and rethrown as the same
  // object; any other failure leaves at once, neither logged nor retried.
  template <class Operation>
  std::remove_cvref_t<std::invoke_result_t<Operation&>> call(Operation&& operation) const {
    using Response = std::remove_cvref_t<std::invoke_result_t<Operation&>>;
    static_assert(!std::is_void_v<Response>, "the operation must return its response");
    for (int attempt = 0;; ++attempt) {
      std::optional<Response> response;
      try {
        response.emplace(std::invoke(operation));
      } catch (const std::exception& error) {
        if (!retry_after_error(attempt, error)) throw;
        continue;
      }
      if (!retry_after_status(attempt, detail::status_code_of(*response))) return std::move(*response);
    }
  }

 private:
  // Each logs and waits when another attempt is to follow, and tells whether it does.
  bool retry_after_status(int attempt, std::optional<long> status) const;
  bool retry_after_error(int attempt, const std::exception& error) const;

  int max_attempts_;
  double base_delay_;
  double max_delay_;
  double backoff_factor_;
  core::Sleeper* sleeper_;
};

// The wrapper-maker: retry_on_failure(sleeper)(operation) is the wrapped
// operation. `sleeper` passes the waits and has no default, so that each
// caller says whether a stop of the worker ends them.
RetryOnFailure retry_on_failure(core::Sleeper& sleeper, int max_attempts = 10, double base_delay = 1.0,
                                double max_delay = 60.0, double backoff_factor = 2.0);

}  // namespace rirorer::utils
