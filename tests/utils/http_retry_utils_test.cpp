#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "utils/http_retry_utils.hpp"

#include <sstream>
#include <variant>

#include "utils/log_utils.hpp"

namespace rirorer::utils {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct FakeResponse {
  long status_code = 200;
  int call = 0;  // which call produced it
};

// A failure of the HTTP client of a kind derived from a retried one.
class ReadTimeout : public core::TimeoutError {
 public:
  using TimeoutError::TimeoutError;
  const char* kind() const noexcept override { return "ReadTimeout"; }
};

// One scripted outcome per call: a status, or an error to throw.
using Outcome = std::variant<long, std::exception_ptr>;

class Script {
 public:
  explicit Script(std::vector<Outcome> outcomes) : outcomes_(std::move(outcomes)) {}
  FakeResponse operator()() {
    int call = calls_++;
    const Outcome& outcome = outcomes_.at(std::min<std::size_t>(call, outcomes_.size() - 1));
    if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
    return FakeResponse{std::get<long>(outcome), call};
  }
  int calls() const { return calls_; }

 private:
  std::vector<Outcome> outcomes_;
  int calls_ = 0;
};

template <class E>
Outcome fail(const std::string& text) {
  return std::make_exception_ptr(E(text));
}

class RetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_ = std::make_shared<logging::StreamHandler>(out_);
    handler_->set_formatter(std::make_shared<logging::Formatter>("%(levelname)s %(message)s"));
    log_.add_handler(handler_);
    log_.set_propagate(false);
    log_.set_level(logging::DEBUG);
  }
  void TearDown() override {
    log_.remove_handler(handler_);
    log_.set_propagate(true);
    log_.set_level(logging::NOTSET);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  RetryOnFailure retry(int max_attempts = 10) { return retry_on_failure(sleeper_, max_attempts, 1.0, 60.0, 2.0); }

  rirorer::testing::RecordingSleeper sleeper_;
  std::ostringstream out_;
  std::shared_ptr<logging::StreamHandler> handler_;
  MyLogger& log_ = logging::get_logger("rirorer.utils.http_retry_utils");
};

TEST_F(RetryTest, SuccessOnTheFirstCallRunsOnceQuietly) {
  Script script({200L});
  FakeResponse r = retry().call(script);
  EXPECT_EQ(r.status_code, 200);
  EXPECT_EQ(script.calls(), 1);
  EXPECT_THAT(lines(), IsEmpty());
  EXPECT_THAT(sleeper_.pauses(), IsEmpty());
}

class NonRetryableStatus : public RetryTest, public ::testing::WithParamInterface<long> {};

TEST_P(NonRetryableStatus, IsReturnedAtOnce) {
  Script script({GetParam(), 200L});
  EXPECT_EQ(retry().call(script).status_code, GetParam());
  EXPECT_EQ(script.calls(), 1);
  EXPECT_THAT(lines(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, NonRetryableStatus, ::testing::Values(201L, 301L, 400L, 401L, 404L, 501L, 505L));

class RetryableStatus : public RetryTest, public ::testing::WithParamInterface<long> {};

TEST_P(RetryableStatus, IsRepeatedOnce) {
  Script script({GetParam(), 200L});
  FakeResponse r = retry().call(script);
  EXPECT_EQ(r.status_code, 200);
  EXPECT_EQ(script.calls(), 2);
  EXPECT_THAT(lines(), ElementsAre(fmt::format(
                           "WARNING Request failed with status {}. Retrying in 1.00s (attempt 1/10)...", GetParam())));
  EXPECT_THAT(sleeper_.pauses(), ElementsAre(1.0));
}

INSTANTIATE_TEST_SUITE_P(Statuses, RetryableStatus, ::testing::ValuesIn(RETRYABLE_STATUS_CODES));

TEST_F(RetryTest, TransientStatusOnEveryCallReturnsTheLastResponse) {
  Script script({503L});
  FakeResponse r = retry().call(script);
  EXPECT_EQ(r.status_code, 503);
  EXPECT_EQ(r.call, 9);
  EXPECT_EQ(script.calls(), 10);
  const std::vector<double> waits{1, 2, 4, 8, 16, 32, 60, 60, 60};
  EXPECT_THAT(sleeper_.pauses(), ElementsAreArray(waits));
  std::vector<std::string> expected;
  for (int i = 0; i < 9; ++i)
    expected.push_back(fmt::format("WARNING Request failed with status 503. Retrying in {:.2f}s (attempt {}/10)...",
                                   waits[i], i + 1));
  EXPECT_THAT(lines(), ElementsAreArray(expected));
}

TEST_F(RetryTest, ClientFailureOnEveryCallIsLoggedAndRethrownAsTheSameObject) {
  auto last = std::make_exception_ptr(core::ConnectionError("refused #10"));
  std::vector<Outcome> outcomes;
  for (int i = 1; i <= 9; ++i) outcomes.push_back(fail<core::ConnectionError>(fmt::format("refused #{}", i)));
  outcomes.push_back(last);
  Script script(outcomes);
  try {
    retry().call(script);
    FAIL() << "no error";
  } catch (const core::ConnectionError&) {
    EXPECT_EQ(std::current_exception(), last);
  }
  EXPECT_EQ(script.calls(), 10);
  auto got = lines();
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[0], "WARNING Request failed with ConnectionError: refused #1. Retrying in 1.00s (attempt 1/10)...");
  EXPECT_EQ(got[8], "WARNING Request failed with ConnectionError: refused #9. Retrying in 60.00s (attempt 9/10)...");
  EXPECT_EQ(got[9], "ERROR Request failed after 10 attempts. Last error: refused #10");
  EXPECT_EQ(sleeper_.pauses().size(), 9u);
}

TEST_F(RetryTest, StatusesAndFailuresMixAndTheLastOutcomeDecides) {
  Script script({fail<ReadTimeout>("stalled"), 503L, fail<core::RequestError>("too many redirects"), 200L});
  FakeResponse r = retry().call(script);
  EXPECT_EQ(r.status_code, 200);
  EXPECT_THAT(lines(),
              ElementsAre("WARNING Request failed with ReadTimeout: stalled. Retrying in 1.00s (attempt 1/10)...",
                          "WARNING Request failed with status 503. Retrying in 2.00s (attempt 2/10)...",
                          "WARNING Request failed with RequestError: too many redirects. Retrying in 4.00s (attempt "
                          "3/10)..."));
  EXPECT_THAT(sleeper_.pauses(), ElementsAre(1.0, 2.0, 4.0));
}

TEST_F(RetryTest, OtherErrorsPassAtOnceUnlogged) {
  Script script({fail<core::InvalidValueError>("bad option"), 200L});
  EXPECT_THROW(retry().call(script), core::InvalidValueError);
  EXPECT_EQ(script.calls(), 1);
  EXPECT_THAT(lines(), IsEmpty());
  Script plain({std::make_exception_ptr(std::runtime_error("plain")), 200L});
  EXPECT_THROW(retry().call(plain), std::runtime_error);
  EXPECT_EQ(plain.calls(), 1);
}

TEST_F(RetryTest, SingleAttemptReturnsTransientStatusAndRethrowsFailure) {
  Script status({503L});
  EXPECT_EQ(retry(1).call(status).status_code, 503);
  EXPECT_EQ(status.calls(), 1);
  EXPECT_THAT(lines(), IsEmpty());

  Script failing({fail<core::TimeoutError>("timed out")});
  EXPECT_THROW(retry(1).call(failing), core::TimeoutError);
  EXPECT_EQ(failing.calls(), 1);
  EXPECT_THAT(lines(), ElementsAre("ERROR Request failed after 1 attempts. Last error: timed out"));
  EXPECT_THAT(sleeper_.pauses(), IsEmpty());
}

TEST_F(RetryTest, WrappedOperationGetsTheSameArgumentsOnEveryAttempt) {
  std::vector<std::string> seen;
  int calls = 0;
  auto send = retry()([&](const std::string& path, int page) {
    seen.push_back(fmt::format("{}#{}", path, page));
    return FakeResponse{++calls < 3 ? 502L : 200L, calls};
  });
  std::string path = "/tasks";
  FakeResponse r = send(path, 2);
  EXPECT_EQ(r.status_code, 200);
  EXPECT_THAT(seen, ElementsAre("/tasks#2", "/tasks#2", "/tasks#2"));
}

struct StatusField {
  long status = 503;
};
struct StatusMethod {
  int code;
  int status_code() const { return code; }
};

TEST_F(RetryTest, StatusIsReadFromTheResponseShapesAndAbsentStatusReturnsAtOnce) {
  int calls = 0;
  auto by_field = retry().call([&] { return StatusField{++calls < 2 ? 503L : 204L}; });
  EXPECT_EQ(by_field.status, 204);
  EXPECT_EQ(calls, 2);
  calls = 0;
  auto by_method = retry().call([&] { return StatusMethod{++calls < 2 ? 429 : 200}; });
  EXPECT_EQ(by_method.status_code(), 200);
  EXPECT_EQ(calls, 2);
  calls = 0;
  auto text = retry().call([&] {
    ++calls;
    return std::string("503");
  });
  EXPECT_EQ(text, "503");
  EXPECT_EQ(calls, 1);
}

TEST(RetryOnFailure, DefaultsAndInvalidAttempts) {
  rirorer::testing::RecordingSleeper sleeper;
  auto defaults = retry_on_failure(sleeper);
  EXPECT_EQ(defaults.max_attempts(), 10);
  EXPECT_EQ(defaults.base_delay(), 1.0);
  EXPECT_EQ(defaults.max_delay(), 60.0);
  EXPECT_EQ(defaults.backoff_factor(), 2.0);
  EXPECT_THROW(retry_on_failure(sleeper, 0), core::InvalidValueError);
}

struct DelayCase {
  int attempt;
  double base_delay;
  double backoff_factor;
  double max_delay;
  double expected;
  friend std::ostream& operator<<(std::ostream& os, const DelayCase& c) {
    return os << c.attempt << "/" << c.base_delay << "/" << c.backoff_factor << "/" << c.max_delay;
  }
};

class RetryDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(RetryDelay, GrowsGeometricallyUpToTheCap) {
  const auto& c = GetParam();
  EXPECT_DOUBLE_EQ(calculate_retry_delay(c.attempt, c.base_delay, c.backoff_factor, c.max_delay), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, RetryDelay,
                         ::testing::Values(DelayCase{0, 1.0, 2.0, 60.0, 1.0}, DelayCase{5, 1.0, 2.0, 60.0, 32.0},
                                           DelayCase{6, 1.0, 2.0, 60.0, 60.0}, DelayCase{8, 1.0, 2.0, 60.0, 60.0},
                                           DelayCase{2, 0.5, 3.0, 60.0, 4.5}, DelayCase{3, 2.0, 1.0, 60.0, 2.0}));

TEST(RetryableKinds, AreTheClientFailuresAndTheirDescendants) {
  EXPECT_TRUE(is_retryable_exception(core::ConnectionError("x")));
  EXPECT_TRUE(is_retryable_exception(core::TimeoutError("x")));
  EXPECT_TRUE(is_retryable_exception(core::RequestError("x")));
  EXPECT_TRUE(is_retryable_exception(ReadTimeout("x")));
  EXPECT_FALSE(is_retryable_exception(core::OSError("x")));
  EXPECT_FALSE(is_retryable_exception(core::InvalidValueError("x")));
  EXPECT_FALSE(is_retryable_exception(std::runtime_error("x")));
}

}  // namespace
}  // namespace rirorer::utils
