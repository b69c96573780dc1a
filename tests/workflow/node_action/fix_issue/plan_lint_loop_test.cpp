// The plan-lint loop's nodes: the validation of the agent's plan files
// against their models and the plan lint, and the archive of a rejected
// plan. The files lie in a real temporary work folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/plan_lint/plan_lint_service.hpp"
#include "support/core/clock.hpp"
#include "support/core/json_value.hpp"
#include "support/graph/state.hpp"
#include "testing/fakes/services/plan_lint/fake_lint_project.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/workflow/node_action/plan_files.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/fix_issue/archive_failed_plan_node.hpp"
#include "workflow/node_action/fix_issue/debug_and_plan_node.hpp"
#include "workflow/node_action/fix_issue/validate_plan_node.hpp"
#include "workflow/prompts/test_authoring_guidance.hpp"
#include "workflow/prompts/test_authoring_prompts.hpp"

namespace rirorer::workflow::node_action {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using core::Json;
using TextLines = std::vector<std::string>;
using rirorer::testing::analysis_text;
using rirorer::testing::api_lint;
using rirorer::testing::plan_text;
using rirorer::testing::with_unknown_field;

using rirorer::testing::kAnalysis;
using rirorer::testing::kPlan;
// Checks both halves of the loop that rejects a coding agent's plan: the validation that counts
// and records violations, and the archive that moves the rejected files away. The nodes share
// state only through the retry count and violations in FixTaskState and through the progress log
// in the work folder, where the validation's plan_lint entry is the source the archive copies its
// findings from. Each test lays out the files, invokes one node and then reads the update, the log
// lines and the progress entries back. The fake clock makes the time in an entry comparable with
// this constant.
const std::string kNow = "2024-12-31T23:59:59+00:00";  // the fake clock's time

struct Folder {
  rirorer::testing::TempDir work;
  rirorer::testing::FakeClock clock;
  // Returns the entries of one phase, so the plan_lint entries of the validation and those of the
  // archive can be counted apart in the same log.
  std::vector<Json> progress(const std::string& phase) const {
    return context::read_progress_entries(work.path() / ".pelverin", phase);
  }
};

// ---- validate_plan --------------------------------------------------------------------------------

struct ValidateCase {
  std::string name;
  // An empty text differs from none: it creates an empty file, which is a schema rejection, while
  // a missing file makes the validation skip.
  std::optional<std::string> analysis;  // none: no file
  std::optional<std::string> plan;
  std::optional<int> count_before;      // none: the key is absent
  int count_after;
  // The violations written: exact lines, or the one line's beginning for a schema rejection.
  TextLines violations;
  std::string warning_start;            // empty: no warning
  std::string entry_violation;          // empty: no progress entry
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages in place of the bytes of the struct.
void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.name; }

class ValidatePlanCounts : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ValidatePlanCounts, WritesTheCountTheViolationsAndTheRejectionsEntry) {
  const ValidateCase& c = GetParam();
  Folder f;
  if (c.analysis) f.work.write(kAnalysis, *c.analysis);
  if (c.plan) f.work.write(kPlan, *c.plan);
  FixTaskState state;
  // May be assigned an empty optional, which leaves the key absent and must count as 0.
  state.plan_lint_retry_count = c.count_before;
  rirorer::testing::LogCapture log("rirorer.workflow.node_action.fix_issue.validate_plan_node");

  const FixTaskState update = ValidatePlanNode(api_lint(), f.work.str(), f.clock).invoke(state);

  // Both keys are written on every outcome, also on a skip or a pass, so violations of an earlier
  // round cannot stay in the state after a merge.
  EXPECT_EQ(graph::keys_present(update), (TextLines{"plan_lint_violations", "plan_lint_retry_count"}));
  EXPECT_EQ(update.plan_lint_retry_count, c.count_after);
  // The field is an optional inside an optional: the outer one says that the key was written, the
  // inner one that it holds a list. A pass therefore gives an empty list, not a missing value, and
  // both levels must be checked before the double dereference below.
  ASSERT_TRUE(update.plan_lint_violations && *update.plan_lint_violations);
  const TextLines& violations = **update.plan_lint_violations;
  if (c.entry_violation == "schema_validation") {
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_THAT(violations[0], StartsWith("schema_validation: "));
  } else {
    EXPECT_EQ(violations, c.violations);
  }
  const TextLines warnings = log.messages(logging::WARN_UI);
  if (c.warning_start.empty()) {
    EXPECT_THAT(warnings, IsEmpty());
  } else {
    ASSERT_FALSE(warnings.empty());
    // The last warning is taken because a schema rejection logs two: first the parse error, then
    // the line with the attempt number.
    EXPECT_THAT(warnings.back(), StartsWith(c.warning_start));
  }
  const std::vector<Json> entries = f.progress("plan_lint");
  if (c.entry_violation.empty()) {
    EXPECT_THAT(entries, IsEmpty());
    // A skip or a clean lint writes no entry, so there is nothing more to compare.
    return;
  }
  ASSERT_EQ(entries.size(), 1u);
  const Json& entry = entries[0];
  EXPECT_EQ(entry["ts"], kNow);
  EXPECT_EQ(entry["violation"], c.entry_violation);
  // The entry carries the count after the increase: a state that came in with 1 is recorded as
  // attempt 2.
  EXPECT_EQ(entry["attempt"], c.count_after);
  if (c.entry_violation == "schema_validation") {
    // Cuts the prefix off to get the parser's own message, which must then turn up unchanged in
    // the entry's schema_error and in both warnings. This ties the four places together without
    // fixing the parser's wording.
    const std::string reason = violations[0].substr(std::string("schema_validation: ").size());
    EXPECT_EQ(entry["schema_error"], reason);
    EXPECT_EQ(entry["summary"], warnings.back());
    EXPECT_EQ(warnings.back(), "plan-lint (attempt " + std::to_string(c.count_after) +
                                   "): debug_analysis.json or implementation_plan.json failed schema validation "
                                   "\u2014 " + reason);
    EXPECT_EQ(warnings.front(), "Plan-lint: cannot parse pelverin artifacts: " + reason);
  } else {
    // Holds for both lint cases: a plan with no files and a plan that names just api/b.ts each
    // leave api/a.ts uncovered.
    EXPECT_EQ(entry["missing_files_by_repo"], (Json{{"api", Json::array({"api/a.ts"})}}));
    // The summary in the log file adds the instruction to plan again, which the warning shown to
    // the user leaves out.
    EXPECT_EQ(entry["summary"], warnings.back() + PLAN_LINT_REPLAN_INSTRUCTION);
  }
}

// Starts with the parenthesis that closes the attempt number, so a case can put its own number in
// front: "plan-lint (attempt 2" followed by this text gives the full warning.
const std::string kLintWarning =
    "): consumer_symbols[needs_change=true].file not in planned_changes[].files \u2014 api: api/a.ts.";

// The count rises by one on a rejection and otherwise stays: 1 remains 1 for missing files and for
// a clean lint, an absent count becomes 0 on a skip, and an absent count becomes 1 on a schema
// rejection. One missing file of the two is enough to skip.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ValidatePlanCounts,
    ::testing::Values(
        ValidateCase{"both_missing_skips", std::nullopt, std::nullopt, 1, 1, {}, "", ""},
        ValidateCase{"plan_missing_skips", analysis_text(), std::nullopt, std::nullopt, 0, {}, "", ""},
        ValidateCase{"clean_lint_passes_at_count_1", analysis_text(), plan_text({"api/a.ts"}), 1, 1, {}, "", ""},
        ValidateCase{"empty_analysis_is_a_schema_rejection", "", plan_text({}), std::nullopt, 1, {}, "plan-lint (attempt 1): ",
                     "schema_validation"},
        ValidateCase{"unknown_field_is_a_schema_rejection",
                     with_unknown_field(), plan_text({}), 0, 1, {},
                     "plan-lint (attempt 1): ", "schema_validation"},
        ValidateCase{"lint_rejection_at_count_0", analysis_text(), plan_text({}), 0, 1,
                     {"api: missing files ['api/a.ts']"}, "plan-lint (attempt 1" + kLintWarning, "consumer_coverage"},
        ValidateCase{"lint_rejection_at_count_1", analysis_text(), plan_text({"api/b.ts"}), 1, 2,
                     {"api: missing files ['api/a.ts']"}, "plan-lint (attempt 2" + kLintWarning, "consumer_coverage"}),
    [](const auto& info) { return info.param.name; });

TEST(ValidatePlan, AProgressLogThatCannotBeWrittenLeavesTheUpdateAsItIs) {
  Folder f;
  f.work.write(kAnalysis, analysis_text());
  // A plan without files is rejected by the lint, which is what makes the node try to write a
  // progress entry at all.
  f.work.write(kPlan, plan_text({}));
  // Opening a directory for writing fails whatever the user's rights are, so the failure does not
  // depend on file permissions.
  fs::create_directories(f.work.path() / ".pelverin/progress.json");  // a folder where the log belongs
  rirorer::testing::LogCapture log("rirorer.workflow.node_action.fix_issue.validate_plan_node");

  const FixTaskState update = ValidatePlanNode(api_lint(), f.work.str(), f.clock).invoke(FixTaskState{});

  // The rejection still counts although it could not be logged; otherwise a broken log would let
  // the loop repeat without ever using up its attempts.
  EXPECT_EQ(update.plan_lint_retry_count, 1);
  EXPECT_EQ(**update.plan_lint_violations, TextLines{"api: missing files ['api/a.ts']"});
  ASSERT_EQ(log.messages(logging::ERROR_UI).size(), 1u);
  EXPECT_THAT(log.messages(logging::ERROR_UI)[0], StartsWith("Plan-lint: failed to append progress.json entry: "));
}

// ---- archive_failed_plan ------------------------------------------------------------------------

std::shared_ptr<customer_project_manager::CustomerProjectsManager> manager_in(const Folder& f) {
  // The archive needs the manager for its work folder, so the list of projects can be empty.
  return std::make_shared<customer_project_manager::CustomerProjectsManager>(
      f.work.str(), std::vector<customer_project_manager::CustomerProjectPtr>{}, nullptr);
}

// The per-repository fields default to an empty object and unverified_entries to an empty array.
// The type matters, since the comparison tells an empty object from an empty array and from null.
const Json kDefaults = {{"missing_files_by_repo", Json::object()},        {"terminal_violations_by_repo", Json::object()},
                        {"unverified_entries", Json::array()},            {"unjustified_repos", Json::object()},
                        {"carrier_type_orphans_by_repo", Json::object()}, {"bad_faith_exclusions_by_repo", Json::object()}};

TEST(ArchiveFailedPlan, MovesThePlanAwayAndRecordsTheLatestLintFindings) {
  Folder f;
  // Neither text is valid JSON, so the test also shows that the files are moved as they are,
  // without being parsed.
  f.work.write(kAnalysis, "A");
  f.work.write(kPlan, "P");
  const fs::path pelverin = f.work.path() / ".pelverin";
  // An older finding that must not reach the archive entry; the key "old" would show if the first
  // entry were used in place of the latest.
  context::append_progress_entry(pelverin, {{"phase", "plan_lint"}, {"missing_files_by_repo", {{"old", 1}}}});
  // Rewrites the log with its own content plus a broken line, which now lies between the two
  // entries. Reading has to step over it and still find the later one.
  f.work.write(".pelverin/progress.json", f.work.read(".pelverin/progress.json") + "not json\n");
  // Sets three of the six copied fields, so the other three must be filled with their defaults
  // beside them.
  context::append_progress_entry(pelverin, {{"phase", "plan_lint"},
                                            {"missing_files_by_repo", {{"api", {"api/a.ts"}}}},
                                            {"unverified_entries", {"x"}},
                                            {"bad_faith_exclusions_by_repo", {{"web", 2}}}});
  FixTaskState state;
  state.plan_lint_retry_count = 1;
  // The inner optional is named so that the outer and the inner level are both set. These
  // violations become the entry's missing_repos, while the count becomes its attempt.
  state.plan_lint_violations = std::optional<TextLines>(TextLines{"api: missing files ['api/a.ts']"});
  rirorer::testing::LogCapture log("rirorer.workflow.node_action.fix_issue.archive_failed_plan_node");

  const FixTaskState update = ArchiveFailedPlanNode(manager_in(f), f.clock).invoke(state);

  EXPECT_THAT(graph::keys_present(update), IsEmpty());
  const std::vector<Json> entries = f.progress(std::string(ARCHIVE_PHASE));
  ASSERT_EQ(entries.size(), 1u);
  const Json& entry = entries[0];
  // The id is drawn anew in each run, so it is read from the entry, checked for its form and then
  // used to build the expected paths and log line.
  const std::string id = entry["attempt_id"];
  EXPECT_THAT(id, MatchesRegex("plan-lint-[0-9a-f]{8}"));
  Json expected = {{"archived_paths",
                    {{"debug_analysis_path", "history/debug_analysis_" + id + ".json"},
                     {"implementation_plan_path", "history/implementation_plan_" + id + ".json"}}},
                   {"attempt", 1},
                   {"attempt_id", id},
                   {"bad_faith_exclusions_by_repo", {{"web", 2}}},
                   {"carrier_type_orphans_by_repo", Json::object()},
                   {"missing_files_by_repo", {{"api", {"api/a.ts"}}}},
                   {"missing_repos", {"api: missing files ['api/a.ts']"}},
                   {"phase", "plan_lint_archive"},
                   {"summary", std::string(ARCHIVE_SUMMARY)},
                   {"terminal_violations_by_repo", Json::object()},
                   {"ts", kNow},
                   {"unjustified_repos", Json::object()},
                   {"unverified_entries", {"x"}}};
  // Comparing the dumped text and not the values makes an additional field, another type or
  // another key order fail as well.
  EXPECT_EQ(entry.dump(), expected.dump()) << "13 fields, keys sorted";
  EXPECT_EQ(f.work.read(".pelverin/history/debug_analysis_" + id + ".json"), "A");
  // Together with the read above this shows a move and not a copy. The plan must be gone from its
  // old place, because the planning node skips its agent when both files are there.
  EXPECT_FALSE(fs::exists(f.work.path() / kPlan));
  EXPECT_THAT(log.messages(logging::DEBUG_UI),
              ElementsAre("Node Action: ---ARCHIVE PLAN-LINT REJECTED PLAN---",
                          "Archived plan-lint-rejected artifacts (attempt_id=" + id +
                              ", retry=1): {'debug_analysis_path': 'history/debug_analysis_" + id +
                              ".json', 'implementation_plan_path': 'history/implementation_plan_" + id + ".json'}"));
}

// Without a lint entry to copy (no log, or a schema rejection's entry) the
// six fields take their defaults; without plan files both paths are null.
TEST(ArchiveFailedPlan, DefaultsWithoutFilesFindingsOrState) {
  for (const bool schema_entry : {false, true}) {
    // A new folder for each pass, so the schema entry of the second pass meets an empty history
    // and an empty log.
    Folder f;
    if (schema_entry) {
      context::append_progress_entry(f.work.path() / ".pelverin",
                                     {{"phase", "plan_lint"}, {"violation", "schema_validation"}, {"schema_error", "e"}});
    }
    rirorer::testing::LogCapture log("rirorer.workflow.node_action.fix_issue.archive_failed_plan_node");
    ArchiveFailedPlanNode(manager_in(f), f.clock).invoke(FixTaskState{});
    const std::vector<Json> entries = f.progress(std::string(ARCHIVE_PHASE));
    ASSERT_EQ(entries.size(), 1u);
    // Compared field by field and not as a whole, so a failure names the key that is off.
    for (const auto& item : kDefaults.items()) EXPECT_EQ(entries[0][item.key()], item.value()) << item.key();
    EXPECT_EQ(entries[0]["attempt"], 0);
    EXPECT_EQ(entries[0]["missing_repos"], Json::array());
    // The two keys stay in the entry with null when there was nothing to move, so a reader can
    // rely on their presence.
    EXPECT_EQ(entries[0]["archived_paths"], (Json{{"debug_analysis_path", nullptr}, {"implementation_plan_path", nullptr}}));
    EXPECT_TRUE(fs::is_directory(f.work.path() / ".pelverin/history"));
    EXPECT_THAT(log.messages(logging::DEBUG_UI).back(), ::testing::HasSubstr("retry=0): {'debug_analysis_path': None, "
                                                                              "'implementation_plan_path': None}"));
  }
}

TEST(ArchiveFailedPlan, TwoRunsDrawTwoAttemptIds) {
  Folder f;
  auto node = ArchiveFailedPlanNode(manager_in(f), f.clock);
  for (int run = 0; run < 2; ++run) {
    // Written again in each pass, since the run before has moved both files away.
    f.work.write(kAnalysis, "A");
    f.work.write(kPlan, "P");
    node.invoke(FixTaskState{});
  }
  const std::vector<Json> entries = f.progress(std::string(ARCHIVE_PHASE));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0]["attempt_id"], entries[1]["attempt_id"]);
  std::size_t archived = 0;
  // Adds 1 for a regular file and 0 for anything else, such as a folder.
  for (const auto& file : fs::directory_iterator(f.work.path() / ".pelverin/history")) archived += file.is_regular_file();
  // Two runs with two files each make four. With a repeated id the second run would land on the
  // first run's names and leave two.
  EXPECT_EQ(archived, 4u);
}

}  // namespace
}  // namespace rirorer::workflow::node_action
