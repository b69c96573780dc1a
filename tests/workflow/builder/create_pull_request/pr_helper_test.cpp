// The pull-request body as the installed template renders it, and the
// labels put on a pull request by the run's result.
#include "workflow/builder/create_pull_request/pr_helper.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/fakes/services/git/provider/fixed_git_service_provider.hpp"
#include "testing/fakes/services/git/recording_git_service.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/workflow/customer_project_manager/project_test_support.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::builder {
namespace {

using rirorer::testing::LoggedLine;
using rirorer::testing::LogCapture;
using R = RirorerExecutionResult;

// Expected in front of each body, so the cases below spell out only what follows it. It ends with
// a blank line, which the cases must not repeat.
constexpr const char* kHeading = "## Changes by the quorvelta RiroRer AI Agent\n\n";
// Ends with its own line break. The incomplete case adds two more, so two empty lines separate the
// warning from the description.
constexpr const char* kWarning =
    "⚠️ **WARNING: This PR is incomplete - workflow execution did not complete successfully.**\n";

// Both ids stay optional, so a case can tell an id that is unset from one that is set but empty.
state::RirorerTaskPtr task(std::optional<std::string> suite_id, std::optional<std::string> id) {
  auto t = std::make_shared<data::RirorerTask>();
  t->testSuiteId = std::move(suite_id);
  t->id = std::move(id);
  return t;
}

struct BodyCase {
  std::string name;
  // A workdir that is set, even to "", only says that the case wants one; the test puts the path
  // of its temporary folder there. An unset workdir stays unset.
  PrBodyArgs args;
  // Has an effect only together with a set workdir, since the file is written into the temporary
  // folder and the body builder learns that path from args alone.
  bool conflict_outcomes = false;  // the work folder holds resolved conflicts
  std::string body;                // after the heading
};
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class PullRequestBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(PullRequestBody, ShowsWhatIsSetAndDropsTheRest) {
  const BodyCase& c = GetParam();
  rirorer::testing::TempDir workdir;
  // The logs link is built on this address, so it has to be in place before the body is built. The
  // expected link in the cases starts with the same value.
  rirorer::testing::ScopedEnv base("QUORVELTA_BASE_APP_ENDPOINT", "https://app.example");
  // Only the entries under Outcomes are expected in the body, without the conflicts above them and
  // without the empty line between the two entries.
  if (c.conflict_outcomes)
    workdir.write(".pelverin/conflict_resolution.md",
                  "CONFLICTS_DETECTED\n## Conflicts\n- ticket vs test\n## Outcomes\n- kept the test\n\n- dropped x\n");
  // The parameter is const and shared with the test framework, so the folder's path goes into a
  // copy.
  PrBodyArgs args = c.args;
  if (args.workdir) args.workdir = workdir.str();
  EXPECT_EQ(build_pr_body(args), kHeading + c.body);
}

// The title is not expected anywhere in the body; only the description text is.
const data::CommitDescriptionInfo kDescribed{"Retry the login", "Adds a retry to the login."};

// Absent and empty inputs must look the same: no stray blank lines, no empty list items, no status
// line without a result. The "### Run" heading stays even when nothing follows it. The logs link
// needs both ids, so an empty task id drops the whole link.
INSTANTIATE_TEST_SUITE_P(
    PrHelper, PullRequestBody,
    ::testing::Values(
        BodyCase{"EveryInputAbsent", {}, false, "### Run\n"},
        BodyCase{"Completed",
                 {.commit_description_info = kDescribed,
                  .error_description = "login fails",
                  .user_inputs = "keep it small",
                  .test_cases_run_details_url = "https://runs/1",
                  .ticket_url = "https://jira/browse/AB-1",
                  .execution_result = R::EXECUTION_COMPLETED},
                 false,
                 "Adds a retry to the login.\n\nlogin fails\n\nkeep it small\n\n### Run\n\n"
                 "- Status: ✅ Execution Completed\n\n- https://runs/1\n\n- https://jira/browse/AB-1\n"},
        BodyCase{"Incomplete",
                 {.commit_description_info = kDescribed, .execution_result = R::EXECUTION_INCOMPLETE}, false,
                 std::string(kWarning) + "\n\nAdds a retry to the login.\n\n### Run\n\n- Status: ❌ Execution Incomplete\n"},
        BodyCase{"NoResultEmptyTextsAndEmptyDescription",
                 {.commit_description_info = data::CommitDescriptionInfo{"title", ""},
                  .error_description = "",
                  .user_inputs = ""},
                 false, "### Run\n"},
        BodyCase{"LogsLinkOfTheTask", {.rirorer_task = task("suite-9", "task-4")}, false,
                 "### Run\n\n- https://app.example/test-suites/suite-9/pelverin/task-4/logs\n"},
        BodyCase{"NoLogsLinkWithoutTheTaskId", {.rirorer_task = task("suite-9", "")}, false, "### Run\n"},
        BodyCase{"ConflictOutcomes", {.workdir = ""}, true,
                 "### Run\n\n<details>\n<summary>Details</summary>\n\n- kept the test\n- dropped x\n</details>\n"},
        BodyCase{"WorkFolderWithoutOutcomes", {.workdir = ""}, false, "### Run\n"}),
    [](const auto& info) { return info.param.name; });

// ---- labels ----

struct LabelCase {
  std::string name;
  // Unset and empty lists are both used below: an unset opposite list means there is nothing to
  // remove, and an empty list for the result itself means no call is made.
  std::optional<std::vector<std::string>> on_completed;
  std::optional<std::vector<std::string>> on_incomplete;
  std::optional<R> result;
  LabelRemovalStrategy strategy;
  // Makes the named hosting operation fail with the given text. The recorder still lists the
  // failed call, so it also appears in calls.
  std::map<std::string, std::string> failures;  // hosting operation -> error
  std::vector<std::string> calls;
  // The opening line is checked in the test body because it depends only on the result; the cases
  // list what is logged after it.
  std::vector<LoggedLine> lines;  // after the first line
  // When true, the two label lists of the case are ignored and apply_pr_labels gets no settings at
  // all.
  bool no_settings = false;
};
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class PullRequestLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(PullRequestLabels, FollowTheResultAndTheRemovalStrategy) {
  const LabelCase& c = GetParam();
  auto git = std::make_shared<rirorer::testing::RecordingGitService>();
  auto api = std::make_shared<rirorer::testing::RecordingGitApiService>();
  api->failures = c.failures;
  RepoManager repo(std::make_shared<rirorer::testing::FixedGitServiceProvider>(git), api, "o/r", "main", "/w/r");
  std::optional<data::Settings> settings;
  if (!c.no_settings) {
    settings.emplace();
    settings->pullRequestLabelsOnCompleted = c.on_completed;
    settings->pullRequestLabelsOnIncomplete = c.on_incomplete;
  }
  // Has to exist before the call under test, and at TRACE, so that unexpected lines of a lower
  // level would show up in the comparison too.
  LogCapture log("rirorer.workflow.builder.create_pull_request", logging::TRACE);
  apply_pr_labels(repo, 7, c.result, settings, c.strategy);
  // The order counts: opposite labels come off before the new ones go on.
  EXPECT_EQ(api->calls, c.calls);
  std::vector<LoggedLine> lines = log.logged_lines();
  // Guards front() and erase() below, which are undefined on an empty vector.
  ASSERT_FALSE(lines.empty());
  // This line is expected even when there is no result or there are no settings, so it is logged
  // before either is checked. A missing result is printed as None.
  EXPECT_EQ(lines.front(),
            (LoggedLine{logging::DEBUG_UI, "Applying PR labels for PR #7 based on execution result: " +
                                               std::string(c.result ? (*c.result == R::EXECUTION_COMPLETED
                                                                           ? "RirorerExecutionResult.EXECUTION_COMPLETED"
                                                                           : "RirorerExecutionResult.EXECUTION_INCOMPLETE")
                                                                    : "None")}));
  lines.erase(lines.begin());
  EXPECT_EQ(lines, c.lines);
}

using S = LabelRemovalStrategy;
// Shares "x" with kFailed on purpose. A label that is on both lists must survive the removal, so
// going to incomplete takes off only "done", and going to completed only "failed".
const std::vector<std::string> kDone{"x", "done"};
const std::vector<std::string> kFailed{"x", "failed"};
LoggedLine ui(std::string message) { return {logging::DEBUG_UI, std::move(message)}; }
LoggedLine warn(std::string message) { return {logging::WARN_UI, std::move(message)}; }

// When the opposite list is just "x", nothing remains after the new labels are left out, and the
// removal call is skipped instead of being sent with an empty list. A failed removal is logged as
// a warning and the addition still follows; a failed addition gives one warning and no "Added"
// line. Duplicates and letter case are passed on as configured.
INSTANTIATE_TEST_SUITE_P(
    PrHelper, PullRequestLabels,
    ::testing::Values(
        LabelCase{"NoResultCallsNothing", kDone, kFailed, std::nullopt, S::REMOVE_OPPOSITE_LABELS, {}, {},
                  {ui("No execution result provided; skipping label application.")}},
        LabelCase{"NoSettingsCallNothing", kDone, kFailed, R::EXECUTION_COMPLETED, S::REMOVE_OPPOSITE_LABELS, {}, {},
                  {}, true},
        LabelCase{"NothingConfiguredForTheResultRemovesNothingEither", kDone, std::vector<std::string>{},
                  R::EXECUTION_INCOMPLETE, S::REMOVE_OPPOSITE_LABELS, {}, {}, {}},
        LabelCase{"CompletedAddsOnly", kDone, kFailed, R::EXECUTION_COMPLETED, S::NO_REMOVAL, {},
                  {"add_labels(o/r, 7, [x, done])"}, {ui("Added labels ['x', 'done'] to PR #7")}},
        LabelCase{"OppositeLabelsNotAmongTheNewOnesComeOff", kDone, kFailed, R::EXECUTION_INCOMPLETE,
                  S::REMOVE_OPPOSITE_LABELS, {},
                  {"remove_labels(o/r, 7, [done])", "add_labels(o/r, 7, [x, failed])"},
                  {ui("Removed opposite labels ['done'] from PR #7"), ui("Added labels ['x', 'failed'] to PR #7")}},
        LabelCase{"OppositeLabelsAllAmongTheNewOnes", std::vector<std::string>{"x"}, kFailed,
                  R::EXECUTION_INCOMPLETE, S::REMOVE_OPPOSITE_LABELS, {}, {"add_labels(o/r, 7, [x, failed])"},
                  {ui("Added labels ['x', 'failed'] to PR #7")}},
        LabelCase{"DuplicatesAndCasesKept", std::vector<std::string>{"Done", "done", "done"}, std::nullopt,
                  R::EXECUTION_COMPLETED, S::REMOVE_OPPOSITE_LABELS, {}, {"add_labels(o/r, 7, [Done, done, done])"},
                  {ui("Added labels ['Done', 'done', 'done'] to PR #7")}},
        LabelCase{"FailedRemovalStillAdds", kDone, kFailed, R::EXECUTION_COMPLETED, S::REMOVE_OPPOSITE_LABELS,
                  {{"remove_labels", "403 Forbidden"}},
                  {"remove_labels(o/r, 7, [failed])", "add_labels(o/r, 7, [x, done])"},
                  {warn("Failed to remove labels from PR #7: 403 Forbidden"), ui("Added labels ['x', 'done'] to PR #7")}},
        LabelCase{"FailedAdditionWarnsOnce", kDone, kFailed, R::EXECUTION_COMPLETED, S::NO_REMOVAL,
                  {{"add_labels", "422 Unprocessable"}}, {"add_labels(o/r, 7, [x, done])"},
                  {warn("Failed to apply labels to PR #7: 422 Unprocessable")}}),
    [](const auto& info) { return info.param.name; });

// No result is treated like an incomplete one: both invert to completed. Inverting twice therefore
// does not bring back a missing result, which ends up as incomplete.
TEST(PrHelper, InvertsOnlyACompletedResultToIncomplete) {
  EXPECT_EQ(invert_execution_result(R::EXECUTION_COMPLETED), R::EXECUTION_INCOMPLETE);
  EXPECT_EQ(invert_execution_result(R::EXECUTION_INCOMPLETE), R::EXECUTION_COMPLETED);
  EXPECT_EQ(invert_execution_result(std::nullopt), R::EXECUTION_COMPLETED);
}

}  // namespace
}  // namespace rirorer::workflow::builder
