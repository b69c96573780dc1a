#include "workflow/task_setup/task_state_builder.hpp"

#include <ostream>

#include <gtest/gtest.h>

#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::workflow::task_setup {
namespace {

using data::AffectedTestCase;
using data::RirorerTaskType;
using state::FixIssueGraphState;
using state::PelverinInitMode;
using rirorer::testing::LogCapture;

AffectedTestCase test_case(std::string name, std::optional<std::string> uuid) {
  AffectedTestCase t;
  t.name = std::move(name);
  t.uuid = std::move(uuid);
  t.runUuid = "run";
  return t;
}

data::Error error_with(std::vector<AffectedTestCase> cases, std::string text = "It broke") {
  return data::Error{.category = "DISCREPANCY",
                     .error = std::move(text),
                     .occurrences = 2,
                     .severity = "CRITICAL",
                     .affectedRunUuids = std::vector<std::string>{"r1"},
                     .affectedTestCases = std::move(cases),
                     .jiraIssueUrl = "https://jira/1"};
}

data::PullRequest pull_request(std::optional<std::string> url, std::optional<std::string> repo,
                               std::optional<std::string> title = std::nullopt) {
  return data::PullRequest{.url = std::move(url), .repo_name = std::move(repo), .title = std::move(title)};
}

std::shared_ptr<const data::RirorerTask> share(data::RirorerTask task) {
  return std::make_shared<const data::RirorerTask>(std::move(task));
}

data::RirorerTask with_pull_requests(data::RirorerTask task, std::vector<data::PullRequest> prs) {
  task.result = data::Result{};
  task.result->pullRequests = std::move(prs);
  return task;
}

TEST(BuildTaskState, SetsExactlyTheTwelveKeys) {
  data::RirorerTask task;
  task.id = "T-1";
  const FixIssueGraphState state = build_task_state(share(task));
  EXPECT_EQ(graph::keys_present(state),
            (std::vector<std::string>{"rirorer_task", "test_case_error", "test_cases_run_errors", "test_cases_uuid",
                                      "issue_description", "issue_id", "user_inputs", "ticket",
                                      "main_test_cases_to_be_fixed", "repos_pull_request", "pelverin_init_mode",
                                      "code_validation_strategy"}));
  EXPECT_EQ(*state.issue_id, "T-1");
  EXPECT_EQ(*state.user_inputs, "");
  EXPECT_EQ(*state.ticket, std::nullopt);
  EXPECT_EQ(*state.code_validation_strategy, std::nullopt);
  EXPECT_EQ(*state.pelverin_init_mode, PelverinInitMode::FORCE_REINITIALIZE);
}

TEST(BuildTaskState, PullRequestTaskWithoutAddressedPullRequestsIsRefused) {
  data::RirorerTask task;
  task.type = RirorerTaskType::PULL_REQUEST;
  task = with_pull_requests(task, {pull_request(std::nullopt, "o/app"), pull_request("", "o/api")});
  LogCapture log("rirorer", logging::TRACE);
  try {
    build_task_state(share(task));
    FAIL() << "no error";
  } catch (const core::InvalidValueError& e) {
    EXPECT_STREQ(e.what(), "This is a pull request task, but no pull requests found in rirorer task, stopping execution");
  }
  EXPECT_EQ(log.messages(logging::WARN_UI),
            std::vector<std::string>{"This is a pull request task, but no pull requests found in rirorer task, stopping execution"});
}

struct DescriptionCase {
  std::string name;
  RirorerTaskType type;
  bool with_error;
  std::optional<std::string> context;
  std::string description;
};

void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.name; }

class IssueDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(IssueDescriptionTest, PicksTheTextByTypeAndError) {
  const DescriptionCase& c = GetParam();
  data::RirorerTask task;
  task.type = c.type;
  if (c.type == RirorerTaskType::PULL_REQUEST) task = with_pull_requests(task, {pull_request("https://gh/o/app/pull/3", "app")});
  if (c.with_error) task.errors = std::vector<data::Error>{error_with({})};
  if (c.context) {
    task.userInputs = data::UserInputs{};
    task.userInputs->additionalContext = c.context;
  }
  LogCapture log("rirorer", logging::TRACE);
  const FixIssueGraphState state = build_task_state(share(task));
  EXPECT_EQ(*state.issue_description, c.description);
  EXPECT_EQ(log.contains("No test case error provided to build task state"),
            !c.with_error && c.type != RirorerTaskType::PULL_REQUEST);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IssueDescriptionTest,
    ::testing::Values(
        DescriptionCase{"pull_request_review", RirorerTaskType::PULL_REQUEST, false, "Make it blue",
                        "A Pull Request has been created and needs review. Please examine all review comments and "
                        "implement the necessary code changes to address them. The functionality description for the "
                        "pull request is: <description>Make it blue</description>."},
        DescriptionCase{"pull_request_with_error", RirorerTaskType::PULL_REQUEST, true, "ctx",
                        "The test case is failing with the following error: <error>It broke</error>. Also, the "
                        "description that explains the issue is: <description>ctx</description>. Make sure that the "
                        "error test case is passing."},
        DescriptionCase{"fix_without_error", RirorerTaskType::FIX, false, "Add a button",
                        "The description that explains the issue is: <description>Add a button</description>."},
        DescriptionCase{"feature_without_inputs", RirorerTaskType::FEATURE, false, std::nullopt,
                        "The description that explains the issue is: <description></description>."},
        DescriptionCase{"fix_with_error_and_empty_context", RirorerTaskType::FIX, true, "",
                        "The test case is failing with the following error: <error>It broke</error>. Also, the "
                        "description that explains the issue is: <description></description>. Make sure that the "
                        "error test case is passing."}),
    [](const auto& info) { return info.param.name; });

struct TestCasesCase {
  std::string name;
  std::optional<std::vector<std::string>> requested;
  std::optional<std::vector<AffectedTestCase>> affected;
  std::vector<std::string> expected_uuids;
  std::vector<std::string> expected_names;  // main_test_cases_to_be_fixed
  std::vector<std::string> expected_run_error_names;  // of the one filtered error; empty: no error
};

void PrintTo(const TestCasesCase& c, std::ostream* os) { *os << c.name; }

class TestCasesToFixTest : public ::testing::TestWithParam<TestCasesCase> {};

std::vector<std::string> names_of(const std::vector<AffectedTestCase>& cases) {
  std::vector<std::string> out;
  for (const auto& c : cases) out.push_back(c.name.value_or("?"));
  return out;
}

TEST_P(TestCasesToFixTest, NarrowsTheFirstErrorToTheRequestedTestCases) {
  const TestCasesCase& c = GetParam();
  data::RirorerTask task;
  task.type = RirorerTaskType::FIX;
  task.testCaseUuids = c.requested;
  data::Error first = error_with({});
  first.affectedTestCases = c.affected;
  task.errors = std::vector<data::Error>{first, error_with({test_case("second-error", "Z")})};

  const FixIssueGraphState state = build_task_state(share(task));
  EXPECT_EQ(*state.test_case_error, std::optional(first));
  EXPECT_EQ(*state.test_cases_uuid, c.expected_uuids);
  EXPECT_EQ(names_of(*state.main_test_cases_to_be_fixed), c.expected_names);
  if (c.expected_run_error_names.empty()) {
    EXPECT_TRUE(state.test_cases_run_errors->empty());
  } else {
    ASSERT_EQ(state.test_cases_run_errors->size(), 1u);
    const data::Error& filtered = state.test_cases_run_errors->front();
    EXPECT_EQ(names_of(*filtered.affectedTestCases), c.expected_run_error_names);
    EXPECT_EQ(filtered.error, first.error);
    EXPECT_EQ(filtered.jiraIssueUrl, first.jiraIssueUrl);
    EXPECT_EQ(filtered.affectedRunUuids, first.affectedRunUuids);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TestCasesToFixTest,
    ::testing::Values(
        TestCasesCase{"requested_ids_deduplicated_in_order",
                      std::vector<std::string>{"A", "", "B", "A"},
                      std::vector<AffectedTestCase>{test_case("b", "B"), test_case("c", "C"), test_case("a", "A")},
                      {"A", "B"},
                      {"b", "a"},
                      {"b", "a"}},
        TestCasesCase{"requested_ids_matching_nothing",
                      std::vector<std::string>{"X"},
                      std::vector<AffectedTestCase>{test_case("a", "A")},
                      {"X"},
                      {},
                      {}},
        TestCasesCase{"same_id_twice_taken_twice",
                      std::vector<std::string>{"A"},
                      std::vector<AffectedTestCase>{test_case("a1", "A"), test_case("a2", "A")},
                      {"A"},
                      {"a1", "a2"},
                      {"a1", "a2"}},
        TestCasesCase{"no_requested_ids_first_affected",
                      std::nullopt,
                      std::vector<AffectedTestCase>{test_case("a", "A"), test_case("b", "B")},
                      {"A"},
                      {"a"},
                      {"a"}},
        TestCasesCase{"no_requested_ids_first_without_uuid",
                      std::vector<std::string>{""},
                      std::vector<AffectedTestCase>{test_case("nameless", std::nullopt)},
                      {},
                      {"nameless"},
                      {}},
        TestCasesCase{"error_without_affected_test_cases", std::nullopt, std::nullopt, {}, {}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(BuildTaskState, WithoutErrorsTheRequestedIdsAreNotConsulted) {
  data::RirorerTask task;
  task.type = RirorerTaskType::FEATURE;
  task.testCaseUuids = std::vector<std::string>{"A"};
  const FixIssueGraphState state = build_task_state(share(task));
  EXPECT_EQ(*state.test_case_error, std::nullopt);
  EXPECT_TRUE(state.test_cases_uuid->empty());
  EXPECT_TRUE(state.main_test_cases_to_be_fixed->empty());
  EXPECT_TRUE(state.test_cases_run_errors->empty());
}

TEST(BuildTaskState, IterationModeHasNoRunErrorsAndBuildsPullRequestStateFromTheTask) {
  data::RirorerTask task;
  task.type = RirorerTaskType::FIX;
  task.errors = std::vector<data::Error>{error_with({test_case("a", "A")})};
  task = with_pull_requests(task, {pull_request("https://github.com/o/app/pull/7", "app", "First"),
                                   pull_request("https://github.com/o/api/pulls", "api"),
                                   pull_request("https://github.com/o/app/pull/9", "app", "Second"),
                                   pull_request("https://x/y/pull/1", std::nullopt)});
  LogCapture log("rirorer", logging::TRACE);
  const FixIssueGraphState state = build_task_state(share(task));
  EXPECT_TRUE(state.test_cases_run_errors->empty());
  const state::RepoPullRequestDict& repos = *state.repos_pull_request;
  EXPECT_EQ(repos.names(), (std::vector<std::string>{"app", "api"}));
  EXPECT_EQ(repos.at("app").pr_url(), "https://github.com/o/app/pull/9");
  EXPECT_EQ(repos.at("app").pr_title(), "Second");
  EXPECT_EQ(repos.at("app").pr_number(), 9);
  EXPECT_EQ(repos.at("api").pr_number(), std::nullopt);
  EXPECT_EQ(repos.at("api").pr_title(), std::nullopt);
  EXPECT_TRUE(log.contains("PR URL for api: https://github.com/o/api/pulls, title: None"));
  EXPECT_TRUE(log.contains("Extracted PR number for app: 9"));
  EXPECT_FALSE(log.contains("Extracted PR number for api"));
}

TEST(BuildTaskState, AFollowUpCarriesInitModeAndInIterationModeThePullRequestState) {
  data::RirorerTask iteration_task = with_pull_requests(data::RirorerTask{}, {pull_request("https://gh/o/new/pull/2", "new")});
  FixIssueGraphState last;
  last.pelverin_init_mode = PelverinInitMode::SKIP_IF_EXISTS;
  last.repos_pull_request = state::RepoPullRequestDict{{"old", data::RepoPullRequestState({.branch_name = "b1"})}};

  FixIssueGraphState next = build_task_state(share(iteration_task), last);
  EXPECT_EQ(*next.pelverin_init_mode, PelverinInitMode::SKIP_IF_EXISTS);
  EXPECT_EQ(next.repos_pull_request->names(), std::vector<std::string>{"old"});

  // Outside iteration mode the previous pull-request state is not carried.
  next = build_task_state(share(data::RirorerTask{}), last);
  EXPECT_TRUE(next.repos_pull_request->empty());
  EXPECT_EQ(*next.pelverin_init_mode, PelverinInitMode::SKIP_IF_EXISTS);

  // A previous state without those keys: defaults.
  FixIssueGraphState sparse;
  sparse.issue_id = "x";
  next = build_task_state(share(iteration_task), sparse);
  EXPECT_EQ(*next.pelverin_init_mode, PelverinInitMode::FORCE_REINITIALIZE);
  EXPECT_TRUE(next.repos_pull_request->empty());

  // An empty previous state counts as none.
  next = build_task_state(share(iteration_task), FixIssueGraphState{});
  EXPECT_EQ(*next.pelverin_init_mode, PelverinInitMode::FORCE_REINITIALIZE);
  EXPECT_EQ(next.repos_pull_request->names(), std::vector<std::string>{"new"});
}

TEST(BuildTaskState, UserInputsGiveContextTicketAndStrategy) {
  data::RirorerTask task;
  task.codeValidationStrategy = "STATIC_ANALYSIS";
  task.userInputs = data::UserInputs{};
  task.userInputs->additionalContext = "ctx";
  task.userInputs->ticket = data::TicketInput{.id = "J-1"};
  const FixIssueGraphState state = build_task_state(share(task));
  EXPECT_EQ(*state.user_inputs, "ctx");
  EXPECT_EQ((*state.ticket)->id, "J-1");
  EXPECT_EQ(*state.code_validation_strategy, std::optional<std::string>("STATIC_ANALYSIS"));
}

}  // namespace
}  // namespace rirorer::workflow::task_setup
