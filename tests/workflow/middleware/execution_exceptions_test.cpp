#include "workflow/middleware/execution_exceptions.hpp"

#include <type_traits>

#include "workflow/state/git_pr_state.hpp"
#include "workflow/state/run_test_cases_state.hpp"

namespace rirorer::workflow::middleware {
namespace {

static_assert(!std::is_base_of_v<StopExecutionException, SystemFailureException>);
static_assert(!std::is_base_of_v<SystemFailureException, StopExecutionException>);
static_assert(std::is_nothrow_copy_constructible_v<StopExecutionException>);
static_assert(std::is_nothrow_copy_constructible_v<SystemFailureException>);

struct FromStringCase {
  std::string name;
  std::optional<std::string> text;
  std::optional<StopExecutionStatus> expected;
};
void PrintTo(const FromStringCase& c, std::ostream* os) { *os << c.name; }

class StopStatusFromString : public ::testing::TestWithParam<FromStringCase> {};

TEST_P(StopStatusFromString, ExactValuesOnly) {
  const auto& c = GetParam();
  std::optional<std::string_view> text;
  if (c.text) text = *c.text;
  EXPECT_EQ(stop_execution_status_from_string(text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopStatusFromString,
    ::testing::Values(FromStringCase{"terminated", "TERMINATED", StopExecutionStatus::TERMINATED},
                      FromStringCase{"user_interrupted", "USER_INTERRUPTED", StopExecutionStatus::USER_INTERRUPTED},
                      FromStringCase{"failure", "FAILURE", StopExecutionStatus::FAILURE},
                      FromStringCase{"lower_case", "terminated", std::nullopt},
                      FromStringCase{"leading_blank", " FAILURE", std::nullopt},
                      FromStringCase{"empty", "", std::nullopt},
                      FromStringCase{"success", "SUCCESS", std::nullopt},
                      FromStringCase{"technical_failure", "TECHNICAL_FAILURE", std::nullopt},
                      FromStringCase{"absent", std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(SystemFailureExceptionTest, Defaults) {
  SystemFailureException e;
  EXPECT_EQ(e.title(), "System Failure");
  EXPECT_EQ(e.reason(), "Unknown reason");
  EXPECT_STREQ(e.what(), "Unknown reason");
  EXPECT_STREQ(e.kind(), "SystemFailureException");
}

TEST(SystemFailureExceptionTest, TextIsTheReasonWithoutTheTitle) {
  SystemFailureException e("Clone Repository Failure", "Could not clone repositories: auth failed");
  EXPECT_EQ(e.title(), "Clone Repository Failure");
  EXPECT_STREQ(e.what(), "Could not clone repositories: auth failed");
}

TEST(StopExecutionExceptionTest, WithoutState) {
  StopExecutionException e("stopped", StopExecutionStatus::FAILURE);
  EXPECT_STREQ(e.what(), "stopped");
  EXPECT_EQ(e.status(), StopExecutionStatus::FAILURE);
  EXPECT_EQ(e.status_value(), "FAILURE");
  EXPECT_FALSE(e.has_state());
  EXPECT_TRUE(e.state_keys().empty());
  EXPECT_EQ(e.state_as<state::FixIssueGraphState>(), nullptr);
}

TEST(StopExecutionExceptionTest, AnEmptyStateIsPresent) {
  StopExecutionException e("stopped", StopExecutionStatus::TERMINATED, state::FixIssueGraphState{});
  EXPECT_TRUE(e.has_state());
  EXPECT_TRUE(e.state_keys().empty());
  ASSERT_NE(e.state_as<state::FixIssueGraphState>(), nullptr);
  EXPECT_EQ(*e.state_as<state::FixIssueGraphState>(), state::FixIssueGraphState{});
}

TEST(StopExecutionExceptionTest, CarriesTheRecordOfItsExactType) {
  state::RunTestCasesState s;
  s.test_cases_run_details_url = "https://runs/1";
  s.rollback_retry_count = 1;
  StopExecutionException e("stopped", StopExecutionStatus::USER_INTERRUPTED, s);
  StopExecutionException copy = e;
  EXPECT_EQ(copy.status_value(), "USER_INTERRUPTED");
  EXPECT_THAT(copy.state_keys(), ::testing::ElementsAre("test_cases_run_details_url", "rollback_retry_count"));
  ASSERT_NE(copy.state_as<state::RunTestCasesState>(), nullptr);
  EXPECT_EQ(copy.state_as<state::RunTestCasesState>()->rollback_retry_count, 1);
  EXPECT_EQ(copy.state_as<state::GitPRState>(), nullptr);
  EXPECT_EQ(copy.state_as<state::FixIssueGraphState>(), nullptr);
}

// Which handler catches what is thrown, in the executor's order.
std::string caught_by(const std::function<void()>& throw_it) {
  try {
    throw_it();
  } catch (const SystemFailureException&) {
    return "system";
  } catch (const StopExecutionException&) {
    return "stop";
  } catch (const std::exception&) {
    return "other";
  }
  return "none";
}

TEST(ExecutionExceptions, HandlersNeverCatchTheOtherKind) {
  EXPECT_EQ(caught_by([] { throw StopExecutionException("s", StopExecutionStatus::TERMINATED); }), "stop");
  EXPECT_EQ(caught_by([] { throw SystemFailureException(); }), "system");
  EXPECT_EQ(caught_by([] { throw core::RuntimeError("x"); }), "other");
  EXPECT_THROW(
      {
        try {
          throw SystemFailureException();
        } catch (const StopExecutionException&) {
        }
      },
      SystemFailureException);
  EXPECT_THROW(
      {
        try {
          throw StopExecutionException("s", StopExecutionStatus::FAILURE);
        } catch (const SystemFailureException&) {
        }
      },
      StopExecutionException);
}

}  // namespace
}  // namespace rirorer::workflow::middleware
