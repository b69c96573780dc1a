// The vocabulary of pre-build validation: step order, failure order, the
// class sets and texts, and the records' fresh defaults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "data/harness_state.hpp"
#include "workflow/node_action/devcontainer/prebuild_validation_models.hpp"
#include "support/core/errors.hpp"

namespace rirorer::data {
namespace {

using ::testing::ElementsAre;

// The printer puts the step in quotes so that the empty step still shows up as "" when a case
// fails.
struct StepIndexCase {
  const char* step;
  int index;
  friend std::ostream& operator<<(std::ostream& os, const StepIndexCase& c) { return os << '"' << c.step << '"'; }
};

class StepIndexTest : public ::testing::TestWithParam<StepIndexCase> {};

TEST_P(StepIndexTest, GivesThePipelinePosition) { EXPECT_EQ(step_index(GetParam().step), GetParam().index); }

// The lookup is an exact match: build, test and lint take 0, 1 and 2, and the remaining inputs,
// including the empty text and "Build" with a capital, take 99. An unknown label such as ci_test
// therefore sorts behind lint instead of being refused.
INSTANTIATE_TEST_SUITE_P(Steps, StepIndexTest,
                         ::testing::Values(StepIndexCase{"build", 0}, StepIndexCase{"test", 1},
                                           StepIndexCase{"lint", 2}, StepIndexCase{"ci_test", 99},
                                           StepIndexCase{"deps_check", 99}, StepIndexCase{"", 99},
                                           StepIndexCase{"Build", 99}));

// Command and exit code are fixed, so two records differ only in step, class and repository name.
// The sort test uses the repository name as a label to tell its records apart.
StepFailureContext failure_of(const char* step, FailureClass failure_class, const char* repo = "api") {
  return {.step = step, .repo_name = repo, .command = "make", .exit_code = 1, .failure_class = failure_class};
}

// The key is parked flag, step index and class rank, in that order. The name also becomes the
// suffix of the generated test, so it has to be unique and made of letters, digits and
// underscores.
struct PriorityCase {
  const char* name;
  const char* step;
  FailureClass failure_class;
  std::tuple<int, int, int> key;
  friend std::ostream& operator<<(std::ostream& os, const PriorityCase& c) { return os << c.name; }
};

class FailurePriorityTest : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(FailurePriorityTest, IsParkedFlagStepAndClassRank) {
  EXPECT_EQ(failure_priority(failure_of(GetParam().step, GetParam().failure_class)), GetParam().key);
}

// Tuples compare from the left, so the parked flag outweighs the step and the step outweighs the
// class. A lint code error at {0, 2, 0} comes before an environment-blocked build at {1, 0, 3},
// although build is the earlier step. Recipe errors and timeouts keep the flag at 0, which makes
// them blocking.
INSTANTIATE_TEST_SUITE_P(
    Keys, FailurePriorityTest,
    ::testing::Values(PriorityCase{"lint_code_error", "lint", FailureClass::CODE_ERROR, {0, 2, 0}},
                      PriorityCase{"build_env_blocked", "build", FailureClass::ENV_BLOCKED, {1, 0, 3}},
                      PriorityCase{"build_code_error", "build", FailureClass::CODE_ERROR, {0, 0, 0}},
                      PriorityCase{"build_timeout", "build", FailureClass::TIMEOUT, {0, 0, 1}},
                      PriorityCase{"build_recipe_error_not_parkable", "build", FailureClass::RECIPE_ERROR, {0, 0, 2}},
                      PriorityCase{"test_preexisting_ties_env_blocked", "test", FailureClass::PREEXISTING, {1, 1, 3}},
                      PriorityCase{"test_env_blocked", "test", FailureClass::ENV_BLOCKED, {1, 1, 3}},
                      PriorityCase{"ci_test_label", "ci_test", FailureClass::CODE_ERROR, {0, 99, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The input is shuffled against the expected order. Its keys are {1,0,3}, {1,0,3}, {0,0,2},
// {0,2,0}, {0,0,1} and {0,0,0}, so the last record must come out first and the two parked ones
// last.
TEST(FailurePriority, SortsBlockingBeforeParkedByStepThenClassAndKeepsTiesInOrder) {
  std::vector<StepFailureContext> failures = {
      failure_of("build", FailureClass::PREEXISTING, "first-parked"),
      failure_of("build", FailureClass::ENV_BLOCKED, "second-parked"),
      failure_of("build", FailureClass::RECIPE_ERROR, "recipe"),
      failure_of("lint", FailureClass::CODE_ERROR, "lint-code"),
      failure_of("build", FailureClass::TIMEOUT, "timeout"),
      failure_of("build", FailureClass::CODE_ERROR, "code"),
  };
  // The sort has to be stable because both parked records have the key {1, 0, 3}; std::sort would
  // be free to swap them, and the reported order would then depend on the library.
  std::stable_sort(failures.begin(), failures.end(), [](const auto& a, const auto& b) {
    return failure_priority(a) < failure_priority(b);
  });
  std::vector<std::string> order;
  for (const auto& failure : failures) order.push_back(failure.repo_name);
  EXPECT_THAT(order, ElementsAre("code", "timeout", "recipe", "lint-code", "first-parked", "second-parked"));
}

// Each class is checked in three directions: text to member, member compared with text, and member
// back to text. A spelling changed in just one of these conversions fails here.
TEST(FailureClassText, IsExactTextOrAnError) {
  for (const auto& [text, member] : std::vector<std::pair<std::string, FailureClass>>{
           {"code_error", FailureClass::CODE_ERROR},
           {"recipe_error", FailureClass::RECIPE_ERROR},
           {"timeout", FailureClass::TIMEOUT},
           {"env_blocked", FailureClass::ENV_BLOCKED},
           {"preexisting", FailureClass::PREEXISTING}}) {
    EXPECT_EQ(failure_class_from_text(text), member) << text;
    EXPECT_TRUE(member == text) << text;
    EXPECT_EQ(core::to_text(member), text);
  }
  // Parsing does not fold case or fall back to a default class; an unknown or empty text throws.
  for (const char* refused : {"CODE_ERROR", "Code_error", "", "unknown"})
    EXPECT_THROW(failure_class_from_text(refused), core::InvalidValueError) << refused;
}

TEST(FailureClassSets, ParkableUnrunnableAndTheirExplanations) {
  // ENV_BLOCKED belongs to both sets: the command could not run, and the change is not blamed for
  // it. RECIPE_ERROR and TIMEOUT are unrunnable but not parkable, so they still block.
  EXPECT_EQ(PARKABLE_FAILURE_CLASSES, (std::set{FailureClass::ENV_BLOCKED, FailureClass::PREEXISTING}));
  EXPECT_EQ(COMMAND_UNRUNNABLE_CLASSES,
            (std::set{FailureClass::RECIPE_ERROR, FailureClass::ENV_BLOCKED, FailureClass::TIMEOUT}));
  // The keys of the reason table are collected and compared with the set, so a class added to one
  // of the two without the other fails the test.
  std::set<FailureClass> explained;
  for (const auto& [member, reason] : UNRUNNABLE_REASON) explained.insert(member);
  EXPECT_EQ(explained, COMMAND_UNRUNNABLE_CLASSES);
  EXPECT_EQ(unrunnable_reason(FailureClass::RECIPE_ERROR),
            "the command itself could not run \u2014 it may be missing, misspelled, malformed, or the tool/binary is "
            "not installed in the container");
  EXPECT_EQ(unrunnable_reason(FailureClass::ENV_BLOCKED),
            "the dev container could not build or start, so the command never executed");
  EXPECT_EQ(unrunnable_reason(FailureClass::TIMEOUT),
            "the command was killed for exceeding its time budget before it could finish");
  // Classes outside the unrunnable set have no explanation and give nullopt, not an empty text, so
  // callers have to check before they print.
  EXPECT_EQ(unrunnable_reason(FailureClass::CODE_ERROR), std::nullopt);
  EXPECT_EQ(unrunnable_reason(FailureClass::PREEXISTING), std::nullopt);
  // The braces are the slot for the label. With START filled in, the line reads "Node Action:
  // ---PRE-BUILD VALIDATION: START---".
  EXPECT_EQ(HARNESS_STEP_MARKER, "Node Action: ---PRE-BUILD VALIDATION: {}---");
}

TEST(ValidationRecords, FreshDefaultsAreUnsharedAndRunIdsDiffer) {
  HarnessRunResult first, second;
  EXPECT_NE(first.harness_run_id, second.harness_run_id);
  for (const auto& run : {first, second}) {
    // The id is a UUID in its compact form, 32 lower-case hex digits without hyphens. The version
    // digit follows the first 8 + 4 digits, which puts it at index 12.
    EXPECT_EQ(run.harness_run_id.size(), 32u);
    EXPECT_EQ(run.harness_run_id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(run.harness_run_id[12], '4');  // version 4
    EXPECT_FALSE(run.all_green);
    EXPECT_FALSE(run.needs_discovery);
    EXPECT_FALSE(run.failure);
    EXPECT_FALSE(run.nothing_validated);
  }
  // Writing to one record and reading the other shows that the list belongs to the instance and is
  // not a common default.
  first.repo_summaries.push_back({.repo_name = "api"});
  EXPECT_TRUE(second.repo_summaries.empty());

  // All four containers of one state are filled before the other is read, so a default shared
  // between instances would show in whichever member leaks.
  HarnessState state, other;
  state.per_repo["api"] = core::Json::object();
  state.discovery["build"] = "make";
  state.remaining_issues.push_back("x");
  state.devcontainer_status["api"] = "up";
  EXPECT_TRUE(other.per_repo.empty() && other.discovery.empty() && other.remaining_issues.empty() &&
              other.devcontainer_status.empty());
  // The kind is checked apart from emptiness because a null Json also counts as empty, and code
  // that iterates or appends relies on the object and array kinds.
  EXPECT_TRUE(other.discovery.is_object() && other.remaining_issues.is_array());
  EXPECT_EQ(other.ci_outcome, "not_run");
  EXPECT_EQ(other.ci_command, std::nullopt);
  EXPECT_EQ(other.ci_summary, std::nullopt);
  EXPECT_EQ(other.validation_build, "skipped");
  EXPECT_EQ(other.validation_lint, "skipped");

  // Steps that have not run carry the words "skipped" and "not_run" and not an empty text, while
  // the CI command and summary stay unset.
  RepoPipelineResult pipeline{.repo_name = "api"};
  EXPECT_EQ(pipeline.ci_outcome, "not_run");
  EXPECT_EQ(pipeline.ci_command, std::nullopt);
  EXPECT_EQ(pipeline.ci_summary, std::nullopt);
  EXPECT_EQ(pipeline.build, "skipped");
  EXPECT_EQ(pipeline.test, "skipped");
  EXPECT_EQ(pipeline.lint, "skipped");
  EXPECT_TRUE(pipeline.cached_steps.empty() && pipeline.failures.empty());
  EXPECT_FALSE(pipeline.failure);

  // Only name and outcome are given here, so the remaining members show their defaults: a passing
  // step needs no command, exit code or class, and its output tail is an empty text instead of an
  // unset value.
  RepoStepResult step{.repo_name = "api", .outcome = step_outcomes::PASS};
  EXPECT_EQ(step.command, std::nullopt);
  EXPECT_EQ(step.exit_code, std::nullopt);
  EXPECT_EQ(step.failure_class, std::nullopt);
  EXPECT_EQ(step.output_tail, "");
  EXPECT_FALSE(step.output_file_missing);
}

// A failure can be reclassified after it has been handed on, so its holders must keep pointers to
// one record; copies by value would go on showing the old class.
TEST(ValidationRecords, FailureRecordsAreSharedAcrossTheirHolders) {
  auto failure = std::make_shared<StepFailureContext>(failure_of("test", FailureClass::CODE_ERROR));
  RepoPipelineResult pipeline{.repo_name = "api", .failures = {failure}, .failure = failure};
  // Copying the failure list copies the pointers in it, not the records they point to.
  RepoRunSummary summary{.repo_name = "api", .build = "pass", .test = "fail", .lint = "skipped",
                         .failure_details = pipeline.failures};
  HarnessRunResult run{.failed_step = "test", .failure = pipeline.failure};
  // The change is made through the first pointer, after the summary and the run were built, and
  // must be visible through both of them.
  failure->failure_class = FailureClass::PREEXISTING;
  EXPECT_EQ(summary.failure_details.front()->failure_class, FailureClass::PREEXISTING);
  EXPECT_EQ(run.failure->failure_class, FailureClass::PREEXISTING);
}

}  // namespace
}  // namespace rirorer::data
