#include "workflow/test_error_validation.hpp"

#include <ostream>

#include <gtest/gtest.h>

namespace rirorer::workflow {
namespace {

using data::RirorerTaskType;

struct SkipCase {
  std::string name;
  bool task_present;
  std::optional<RirorerTaskType> type;
  std::optional<std::vector<data::Error>> errors;
  bool has_errors;
  bool can_skip;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class SkipTestExecutionTest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipTestExecutionTest, FollowsTheTaskTypeAndItsErrors) {
  const SkipCase& c = GetParam();
  state::FixIssueGraphState state;
  if (c.task_present) {
    data::RirorerTask task;
    task.type = c.type;
    task.errors = c.errors;
    EXPECT_EQ(has_error_information(task), c.has_errors);
    state.rirorer_task = std::make_shared<const data::RirorerTask>(task);
  }
  EXPECT_EQ(can_skip_test_execution(state), c.can_skip);
}

const std::vector<data::Error> one_error = {data::Error{.error = "boom"}};

INSTANTIATE_TEST_SUITE_P(
    Table, SkipTestExecutionTest,
    ::testing::Values(SkipCase{"no_task", false, {}, {}, false, false},
                      SkipCase{"documentation_without_errors", true, RirorerTaskType::DOCUMENTATION, std::vector<data::Error>{}, false, true},
                      SkipCase{"pull_request_without_errors", true, RirorerTaskType::PULL_REQUEST, std::vector<data::Error>{}, false, true},
                      SkipCase{"absent_errors_count_as_none", true, RirorerTaskType::DOCUMENTATION, std::nullopt, false, true},
                      SkipCase{"pull_request_with_errors", true, RirorerTaskType::PULL_REQUEST, one_error, true, false},
                      SkipCase{"fix_without_errors", true, RirorerTaskType::FIX, std::vector<data::Error>{}, false, false},
                      SkipCase{"feature_without_errors", true, RirorerTaskType::FEATURE, std::vector<data::Error>{}, false, false},
                      SkipCase{"unknown_with_errors", true, RirorerTaskType::UNKNOWN, one_error, true, false},
                      SkipCase{"absent_type", true, std::nullopt, std::vector<data::Error>{}, false, false}),
    [](const auto& info) { return info.param.name; });

TEST(SkipTestExecution, ANullTaskUnderTheKeyCannotSkip) {
  state::FixIssueGraphState state;
  state.rirorer_task = state::RirorerTaskPtr();
  EXPECT_FALSE(can_skip_test_execution(state));
}

TEST(RequiresErrorInformation, OnlyReviewAndDocumentationTasksGoWithout) {
  data::RirorerTask task;
  for (auto [type, required] : {std::pair{RirorerTaskType::PULL_REQUEST, false}, {RirorerTaskType::DOCUMENTATION, false},
                                {RirorerTaskType::FIX, true}, {RirorerTaskType::FEATURE, true}, {RirorerTaskType::UNKNOWN, true}}) {
    task.type = type;
    EXPECT_EQ(requires_error_information(task), required) << core::enum_name(type);
  }
}

}  // namespace
}  // namespace rirorer::workflow
