// The result aggregator: the run-wide state, the surfacing order, the choice
// of the surfaced failure through the classifier, and the per-repository
// summaries with their lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/harness_state.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "testing/log_capture.hpp"
#include "workflow/node_action/devcontainer/prebuild_result_aggregator.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::workflow::node_action {
namespace {

using data::FailureClass;
using data::RepoPipelineResult;
using data::StepFailure;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The log captures below listen on this name, so it has to equal the name the aggregator logs
// under; with another one the expected lines would not be captured and the checks on them would
// fail.
constexpr const char* aggregator_logger_name = "rirorer.workflow.node_action.devcontainer.prebuild_result_aggregator";

// Returns a shared record, so the tests can compare failures by pointer and can see a class the
// aggregator writes into it later. Step "build" gives the command "make build" with exit code 1.
StepFailure failure_of(const std::string& repo, const std::string& step, FailureClass failure_class) {
  return std::make_shared<data::StepFailureContext>(data::StepFailureContext{
      .step = step, .repo_name = repo, .command = "make " + step, .exit_code = 1, .failure_class = failure_class});
}

// Keeps the single failure equal to the first entry of the list and leaves it unset for an empty
// list. The build, test and lint outcomes stay at their default, which the summary cases below
// show to be "skipped".
RepoPipelineResult result_of(const std::string& repo, std::vector<StepFailure> failures = {}) {
  RepoPipelineResult result{.repo_name = repo};
  result.failures = std::move(failures);
  if (!result.failures.empty()) result.failure = result.failures.front();
  return result;
}

// Fills the state with leftovers first, so the test shows that an aggregation replaces the values
// of an earlier run and does not add to them.
TEST(PrebuildResultAggregator, NoResultsGiveTheEmptyViewAndNoFailure) {
  data::HarnessState state;
  state.per_repo = {{"old", 1}};
  state.tests_failed = 4;
  int calls = 0;
  // A call would return a blocking class, but the counter must stay at zero: with no failures
  // there is nothing to classify.
  PrebuildResultAggregator aggregator([&](const data::StepFailureContext&) -> FailureClassAnswer {
    ++calls;
    return FailureClass::CODE_ERROR;
  });

  EXPECT_THAT(aggregator.aggregate({}, state), IsEmpty());

  // The cleared value is an empty JSON object and not null, so the entry for "old" is gone while
  // readers still find an object.
  EXPECT_EQ(state.per_repo, core::Json::object());
  EXPECT_EQ(state.validation_build, "skipped");
  EXPECT_EQ(state.validation_lint, "skipped");
  EXPECT_EQ(state.tests_failed, 0);
  EXPECT_EQ(state.tests_passed, 0);
  EXPECT_EQ(state.tests_total, 0);
  EXPECT_FALSE(state.tests_command);
  EXPECT_FALSE(state.tests_summary);
  EXPECT_FALSE(state.ci_command);
  EXPECT_FALSE(state.ci_summary);
  EXPECT_FALSE(state.ci_outcome);
  // An empty list yields a null pointer, which a caller has to test before reading the step or the
  // class.
  EXPECT_FALSE(aggregator.select_failure({}));
  EXPECT_EQ(calls, 0);
}

struct WorstStepCase {
  const char* name;
  std::vector<std::string> outcomes;
  const char* worst;
  friend std::ostream& operator<<(std::ostream& os, const WorstStepCase& c) { return os << c.name; }
};

class WorstStepTest : public ::testing::TestWithParam<WorstStepCase> {};

// For each step "fail" beats "pass", and "pass" beats "skipped". The run-wide value is therefore
// "skipped" only when no repository ran the step, and {"pass", "skipped"} folds to "pass".
TEST_P(WorstStepTest, FoldsTheBuildAndLintOutcomes) {
  const auto& c = GetParam();
  std::vector<RepoPipelineResult> results;
  for (const auto& outcome : c.outcomes) {
    RepoPipelineResult result = result_of("repo" + std::to_string(results.size()));
    // Build and lint get the same outcome, so one table checks both folds. The differing test
    // outcome would turn the "pass" and "skipped" cases into "fail" if a fold read the wrong
    // field.
    result.build = result.lint = outcome;
    result.test = "fail";  // never folded
    results.push_back(result);
  }
  data::HarnessState state;
  PrebuildResultAggregator().aggregate(results, state);
  EXPECT_EQ(state.validation_build, c.worst);
  EXPECT_EQ(state.validation_lint, c.worst);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, WorstStepTest,
                         ::testing::Values(WorstStepCase{"pass_and_skipped", {"pass", "skipped"}, "pass"},
                                           WorstStepCase{"one_fail", {"pass", "fail", "skipped"}, "fail"},
                                           WorstStepCase{"all_skipped", {"skipped", "skipped"}, "skipped"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Five results carry the commands "A", "", "A", "B" and none. Empty and unset texts drop out, the
// second "A" is a duplicate, and the rest is joined in first-seen order to "A | B".
TEST(PrebuildResultAggregator, JoinsDistinctTextsAndSumsTheCounts) {
  std::vector<RepoPipelineResult> results;
  const std::vector<std::optional<std::string>> commands = {"A", "", "A", "B", std::nullopt};
  for (const auto& command : commands) {
    RepoPipelineResult result = result_of("repo" + std::to_string(results.size()));
    result.tests_command = command;
    result.ci_command = "npm run ci";
    // The counts are summed without regard to the texts, so results with an empty or unset command
    // count too: five times 1, 2 and 3 gives 5, 10 and 15.
    result.tests_failed = 1;
    result.tests_passed = 2;
    result.tests_total = 3;
    results.push_back(result);
  }
  data::HarnessState state;
  PrebuildResultAggregator().aggregate(results, state);
  EXPECT_EQ(state.tests_command, "A | B");
  EXPECT_EQ(state.ci_command, "npm run ci");
  // No result sets a summary, so the joined text stays unset instead of becoming an empty string.
  EXPECT_FALSE(state.tests_summary);
  EXPECT_EQ(state.tests_failed, 5);
  EXPECT_EQ(state.tests_passed, 10);
  EXPECT_EQ(state.tests_total, 15);
}

struct CiOutcomeCase {
  const char* name;
  std::vector<std::optional<std::string>> outcomes;
  const char* worst;
  friend std::ostream& operator<<(std::ostream& os, const CiOutcomeCase& c) { return os << c.name; }
};

class WorstCiOutcomeTest : public ::testing::TestWithParam<CiOutcomeCase> {};

// From worst to best the rank is "fail", "not_run", "env_blocked", "pass". A CI run that did not
// happen outweighs a blocked one, so {"env_blocked", "not_run"} folds to "not_run".
TEST_P(WorstCiOutcomeTest, KeepsTheWorstByRank) {
  const auto& c = GetParam();
  std::vector<RepoPipelineResult> results;
  for (const auto& outcome : c.outcomes) {
    RepoPipelineResult result = result_of("repo" + std::to_string(results.size()));
    result.ci_outcome = outcome;
    results.push_back(result);
  }
  data::HarnessState state;
  PrebuildResultAggregator().aggregate(results, state);
  EXPECT_EQ(state.ci_outcome, c.worst);
}

// The last two cases keep a missing answer from looking like a success: an unset or empty outcome
// ranks as "not_run", so it wins over the "pass" beside it.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, WorstCiOutcomeTest,
    ::testing::Values(CiOutcomeCase{"all_pass", {"pass", "pass"}, "pass"},
                      CiOutcomeCase{"pass_and_not_run", {"pass", "not_run"}, "not_run"},
                      CiOutcomeCase{"pass_and_env_blocked", {"pass", "env_blocked"}, "env_blocked"},
                      CiOutcomeCase{"env_blocked_and_not_run", {"env_blocked", "not_run"}, "not_run"},
                      CiOutcomeCase{"one_fail_anywhere", {"not_run", "fail", "env_blocked"}, "fail"},
                      CiOutcomeCase{"none_counts_as_not_run", {"pass", std::nullopt}, "not_run"},
                      CiOutcomeCase{"empty_counts_as_not_run", {"", "pass"}, "not_run"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both results are named "api". The later one overwrites the entry per repository, so "build"
// reads "pass" there, while the counts (1 + 1 = 2) and the failure list still take in both.
TEST(PrebuildResultAggregator, PerRepoHoldsTheFiveKeysAndTheLaterResultOfOneName) {
  RepoPipelineResult first = result_of("api", {failure_of("api", "build", FailureClass::CODE_ERROR)});
  RepoPipelineResult second = result_of("api", {failure_of("api", "lint", FailureClass::TIMEOUT)});
  second.build = "pass";
  // The unset outcome is written as null in the repository's entry, yet the run-wide fold reads it
  // as "not_run".
  second.ci_outcome = std::nullopt;
  second.cached_steps = {"build", "ci_test"};
  second.tests_failed = 1;
  first.tests_failed = 1;
  data::HarnessState state;

  const auto failures = PrebuildResultAggregator().aggregate({first, second}, state);

  // Comparing the whole dump also pins the order of the keys and shows that counts and failures
  // stay out of the entry.
  EXPECT_EQ(state.per_repo.dump(), R"({"api":{"build":"pass","test":"skipped","lint":"skipped","ci_outcome":null,)"
                                   R"("cached_steps":["build","ci_test"]}})");
  EXPECT_EQ(state.tests_failed, 2);
  EXPECT_EQ(state.ci_outcome, "not_run");
  EXPECT_THAT(failures, ElementsAre(first.failures[0], second.failures[0]));
}

// The joined order is the api list followed by the web list. The code error in web's build moves
// from sixth place to first, ahead of api's build timeout. The three preexisting or env_blocked
// failures, at places one, four and seven, go to the end in that same order.
TEST(PrebuildResultAggregator, SortsTheFailuresByPriorityKeepingTheJoinedOrderOfEquals) {
  auto lint_code = failure_of("web", "lint", FailureClass::CODE_ERROR);
  auto build_preexisting = failure_of("api", "build", FailureClass::PREEXISTING);
  auto build_timeout = failure_of("api", "build", FailureClass::TIMEOUT);
  auto test_code = failure_of("api", "test", FailureClass::CODE_ERROR);
  auto build_code = failure_of("web", "build", FailureClass::CODE_ERROR);
  auto test_env_blocked = failure_of("api", "test", FailureClass::ENV_BLOCKED);
  auto test_preexisting = failure_of("web", "test", FailureClass::PREEXISTING);
  data::HarnessState state;

  const auto failures = PrebuildResultAggregator().aggregate(
      {result_of("api", {build_preexisting, build_timeout, test_code, test_env_blocked}),
       result_of("web", {lint_code, build_code, test_preexisting})},
      state);

  // The elements are compared as pointers, so the sort has to hand back the same records and not
  // copies. A class changed later through this list is then visible in the results as well.
  EXPECT_THAT(failures, ElementsAre(build_code, build_timeout, test_code, lint_code, build_preexisting,
                                    test_env_blocked, test_preexisting));
}

// Both failures are parkable, yet the answer is not null: the head of the list is returned, so the
// order of the list decides what is surfaced.
TEST(PrebuildResultAggregator, WithoutAClassifierTheFirstFailureIsSurfaced) {
  auto build_env_blocked = failure_of("api", "build", FailureClass::ENV_BLOCKED);
  auto test_preexisting = failure_of("api", "test", FailureClass::PREEXISTING);
  EXPECT_EQ(PrebuildResultAggregator().select_failure({build_env_blocked, test_preexisting}), build_env_blocked);
}

TEST(PrebuildResultAggregator, AFailureReclassifiedAsPreexistingIsPassedOverAndKeepsItsNewClass) {
  auto build_code = failure_of("api", "build", FailureClass::CODE_ERROR);
  auto test_code = failure_of("api", "test", FailureClass::CODE_ERROR);
  auto lint_code = failure_of("api", "lint", FailureClass::CODE_ERROR);
  std::vector<std::string> asked;
  // The explicit return type is needed because one branch returns a string and the other a
  // FailureClass; both have to convert to the same answer type.
  PrebuildResultAggregator aggregator([&](const data::StepFailureContext& failure) -> FailureClassAnswer {
    asked.push_back(failure.step);
    if (failure.step == "build") return std::string("preexisting");
    return failure.failure_class;
  });
  RepoPipelineResult result = result_of("api", {build_code, test_code, lint_code});
  data::HarnessState state;
  const auto failures = aggregator.aggregate({result}, state);

  // Has to run before the summaries are built, since this call writes the new class into the
  // shared records. Summaries made earlier would still list "build=code_error".
  EXPECT_EQ(aggregator.select_failure(failures), test_code);

  // The search stops at the first failure that stays blocking after its answer. "build" turns into
  // preexisting and is passed over, "test" stays a code error and is chosen, so "lint" is never
  // asked.
  EXPECT_THAT(asked, ElementsAre("build", "test"));
  EXPECT_EQ(build_code->failure_class, FailureClass::PREEXISTING);
  const auto summaries = aggregator.build_repo_summaries({result}, {});
  EXPECT_THAT(summaries.at(0).failures, ElementsAre("build=preexisting", "test=code_error", "lint=code_error"));
}

struct ClassifierFailureCase {
  const char* name;
  FailureClassifier classifier;
  // The exception logged with the line, as its type name, a colon and its message.
  const char* exc_text;
  friend std::ostream& operator<<(std::ostream& os, const ClassifierFailureCase& c) { return os << c.name; }
};

class ClassifierFailureTest : public ::testing::TestWithParam<ClassifierFailureCase> {};

// A classifier that fails must not lose the failure: the error is logged, the class stays as it
// was, and the still blocking failure is surfaced.
TEST_P(ClassifierFailureTest, LogsTheErrorAndKeepsTheFormerClass) {
  const auto& c = GetParam();
  auto build_code = failure_of("org/api", "build", FailureClass::CODE_ERROR);
  rirorer::testing::LogCapture log(aggregator_logger_name, logging::DEBUG_UI);

  EXPECT_EQ(PrebuildResultAggregator(c.classifier).select_failure({build_code}), build_code);

  EXPECT_EQ(build_code->failure_class, FailureClass::CODE_ERROR);
  EXPECT_THAT(log.logged_lines(), ElementsAre(rirorer::testing::LoggedLine{
                                      logging::ERROR, "PrebuildValidationHarness: failed to classify 'org/api' build"}));
  EXPECT_THAT(log.exc_texts(), ElementsAre(c.exc_text));
}

// Both kinds of trouble end the same way. A text that names no class becomes an InvalidValueError,
// and an exception thrown by the classifier itself is logged with its own type and message.
INSTANTIATE_TEST_SUITE_P(
    Failures, ClassifierFailureTest,
    ::testing::Values(
        ClassifierFailureCase{"text_naming_no_class",
                              [](const data::StepFailureContext&) -> FailureClassAnswer { return std::string("Flaky"); },
                              "InvalidValueError: 'Flaky' is not a valid FailureClass"},
        ClassifierFailureCase{"classifier_raises",
                              [](const data::StepFailureContext&) -> FailureClassAnswer {
                                throw core::RuntimeError("agent run failed");
                              },
                              "RuntimeError: agent run failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// An exit request is not a classifier error. If it were caught and logged like the cases above,
// the worker would carry on after being told to stop.
TEST(PrebuildResultAggregator, TheWorkersExitRequestPassesThroughTheClassifier) {
  PrebuildResultAggregator aggregator(
      [](const data::StepFailureContext&) -> FailureClassAnswer { throw ExitRequest{15}; });
  EXPECT_THROW(aggregator.select_failure({failure_of("api", "build", FailureClass::CODE_ERROR)}), ExitRequest);
}

// The first answer is parkable, so the second failure is asked too. With no blocking one left the
// choice falls back to the head of the list, and both records keep their new classes.
TEST(PrebuildResultAggregator, WhenEveryFailureEndsParkableTheFirstIsSurfaced) {
  auto build_code = failure_of("api", "build", FailureClass::CODE_ERROR);
  auto test_code = failure_of("api", "test", FailureClass::CODE_ERROR);
  PrebuildResultAggregator aggregator([](const data::StepFailureContext& failure) -> FailureClassAnswer {
    return failure.step == "build" ? FailureClass::PREEXISTING : FailureClass::ENV_BLOCKED;
  });
  EXPECT_EQ(aggregator.select_failure({build_code, test_code}), build_code);
  EXPECT_EQ(test_code->failure_class, FailureClass::ENV_BLOCKED);
}

// ---- summaries ----

struct SummaryCase {
  const char* name;
  std::vector<StepFailure> failures;
  const char* status;
  std::vector<std::string> failure_texts;
  // The part of the log line between the repository name and the closing dashes; the test adds the
  // rest.
  const char* line;
  friend std::ostream& operator<<(std::ostream& os, const SummaryCase& c) { return os << c.name; }
};

class RepoSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

// One result goes through both methods, so the record and the line are checked against the same
// verdict. The capture is already open when the summaries are built, and the single expected line
// shows that building them logs nothing here.
TEST_P(RepoSummaryTest, GivesTheVerdictInTheRecordAndTheLine) {
  const auto& c = GetParam();
  RepoPipelineResult result = result_of("api", c.failures);
  rirorer::testing::LogCapture log(aggregator_logger_name, logging::DEBUG_UI);
  PrebuildResultAggregator aggregator;

  const auto summaries = aggregator.build_repo_summaries({result}, {});
  aggregator.log_repo_summary({result});

  // Ends the test on a wrong size, because indexing an empty vector below would be undefined.
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].status, c.status);
  EXPECT_EQ(summaries[0].failures, c.failure_texts);
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(rirorer::testing::LoggedLine{
                  logging::DEBUG_UI, std::string("Node Action: ---PRE-BUILD VALIDATION: SUMMARY repo=api: ") + c.line +
                                         "---"}));
}

// One blocking failure makes the status FAILED, and the line then names the blocking ones alone:
// env_blocked plus code_error prints "lint=code_error". With parkable failures only, the status is
// PARKED and the line lists each class once, in sorted order. The record keeps all failures in
// their given order, duplicates included.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, RepoSummaryTest,
    ::testing::Values(
        SummaryCase{"no_failure_all_skipped", {}, "VALIDATED", {}, "validated (build=skipped, test=skipped, lint=skipped)"},
        SummaryCase{"env_blocked_and_preexisting",
                    {failure_of("api", "test", FailureClass::PREEXISTING),
                     failure_of("api", "build", FailureClass::ENV_BLOCKED)},
                    "PARKED",
                    {"test=preexisting", "build=env_blocked"},
                    "NOT VALIDATED (env_blocked, preexisting, not the change's fault)"},
        SummaryCase{"two_env_blocked",
                    {failure_of("api", "build", FailureClass::ENV_BLOCKED),
                     failure_of("api", "test", FailureClass::ENV_BLOCKED)},
                    "PARKED",
                    {"build=env_blocked", "test=env_blocked"},
                    "NOT VALIDATED (env_blocked, not the change's fault)"},
        SummaryCase{"env_blocked_and_code_error",
                    {failure_of("api", "build", FailureClass::ENV_BLOCKED),
                     failure_of("api", "lint", FailureClass::CODE_ERROR)},
                    "FAILED",
                    {"build=env_blocked", "lint=code_error"},
                    "FAILED (lint=code_error)"},
        SummaryCase{"blocking_duplicates_kept",
                    {failure_of("api", "build", FailureClass::CODE_ERROR),
                     failure_of("api", "test", FailureClass::TIMEOUT),
                     failure_of("api", "test", FailureClass::TIMEOUT)},
                    "FAILED",
                    {"build=code_error", "test=timeout", "test=timeout"},
                    "FAILED (build=code_error, test=timeout, test=timeout)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RepoSummaries, ComeSortedByNameWithTheToolchainsCommandsAndTheSharedFailureRecords) {
  RepoPipelineResult web = result_of("web");
  web.build = web.test = web.lint = "pass";
  RepoPipelineResult api = result_of("api", {failure_of("api", "test", FailureClass::CODE_ERROR)});
  // Only "web" has an entry, so the summary of "api" must come out with its commands at their
  // defaults. The build command "none" is passed on as plain text.
  const ToolchainMap toolchains = {{.repo_name = "web", .build = "none", .lint = "npm run lint", .test = "npm test"}};
  rirorer::testing::LogCapture log(aggregator_logger_name, logging::DEBUG_UI);
  PrebuildResultAggregator aggregator;

  const auto summaries = aggregator.build_repo_summaries({web, api}, toolchains);
  aggregator.log_repo_summary({web, api});

  // The results went in as web, api and come back as api, web; the log lines below follow the same
  // order.
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0], (data::RepoRunSummary{.repo_name = "api",
                                                .build = "skipped",
                                                .test = "skipped",
                                                .lint = "skipped",
                                                .failures = {"test=code_error"},
                                                .status = "FAILED",
                                                .failure_details = api.failures}));
  EXPECT_EQ(summaries[1], (data::RepoRunSummary{.repo_name = "web",
                                                .build = "pass",
                                                .test = "pass",
                                                .lint = "pass",
                                                .build_cmd = "none",
                                                .test_cmd = "npm test",
                                                .lint_cmd = "npm run lint",
                                                .status = "VALIDATED"}));
  // Written through the result after the summary was made, and read back through the summary: the
  // details hold the same records, so a late change shows in both.
  api.failures[0]->output_tail = "seen through the summary";
  EXPECT_EQ(summaries[0].failure_details[0]->output_tail, "seen through the summary");
  EXPECT_THAT(log.messages(),
              ElementsAre("Node Action: ---PRE-BUILD VALIDATION: SUMMARY repo=api: FAILED (test=code_error)---",
                          "Node Action: ---PRE-BUILD VALIDATION: SUMMARY repo=web: validated (build=pass, test=pass, "
                          "lint=pass)---"));
}

// With no results there is not even a heading line, so a run without repositories leaves the log
// untouched.
TEST(RepoSummaries, NoResultsGiveNoSummaryAndNoLine) {
  rirorer::testing::LogCapture log(aggregator_logger_name, logging::DEBUG_UI);
  PrebuildResultAggregator aggregator;
  EXPECT_THAT(aggregator.build_repo_summaries({}, {}), IsEmpty());
  aggregator.log_repo_summary({});
  EXPECT_THAT(log.messages(), IsEmpty());
}

}  // namespace
}  // namespace rirorer::workflow::node_action
