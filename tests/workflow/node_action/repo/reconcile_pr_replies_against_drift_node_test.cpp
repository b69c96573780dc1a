// The drift records of the review-comment fixes, read back from the
// progress log of the agent folder, and the agent run that aligns the
// replies with them.
#include "workflow/node_action/repo/reconcile_pr_replies_against_drift_node.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/node_action/repo/pr_comments_replies_helper.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

using core::Json;
using rirorer::testing::FakeRirorerAgent;
using rirorer::testing::LogCapture;
using rirorer::testing::LoggedLine;
using rirorer::testing::TempDir;
using ::testing::HasSubstr;

// The captures below take this logger from DEBUG upwards and compare whole lists, so an extra line
// at a captured level breaks the tests.
constexpr std::string_view kReconcilePrRepliesAgainstDriftLogger = "rirorer.workflow.node_action.repo.reconcile_pr_replies_against_drift_node";

// Two iterations of a run's progress log: reverts of changes made by the
// review-comment fixes and by other phases, one revert without a path, a
// malformed line, and an entry that reverted nothing.
const std::string PROGRESS_LOG =
    R"({"phase": "fix_pr_comments", "iteration": 0, "ts": "t0", "files_modified": [{"path": "a.py", "direction": "added"}]})"
    "\n"
    R"({"phase": "self_review", "iteration": 0, "ts": "t1", "reasoning_excerpt": "too broad", "reverted_changes": [)"
    R"({"path": "a.py", "applied_in_phase": "fix_pr_comments", "applied_in_ts": "t0", "reason": "rename"}, )"
    R"({"path": "b.py", "applied_in_phase": "implement", "applied_in_ts": "t-1"}, )"
    R"({"applied_in_phase": "fix_pr_comments"}]})"
    "\n{not json\n"
    R"({"phase": "fix_start_app", "iteration": 1, "ts": "t2", "reverted_changes": [)"
    R"({"path": "c.py", "applied_in_phase": "fix_pr_comments", "applied_in_ts": "t1b"}]})"
    "\n"
    R"({"phase": "self_review", "iteration": 2, "ts": "t3", "reverted_changes": [)"
    R"({"path": "d.py", "applied_in_phase": "implement", "applied_in_ts": "t2b"}]})"
    "\n";

// Builds the record the reader is expected to produce. The phase is fixed because reverts of other
// phases' changes are dropped. original_reason is the "reason" of the reverted change, while
// revert_reason is the "reasoning_excerpt" of the log entry that reverted it. All parameters are
// strings, so a swapped pair still compiles.
Json record(std::string path, std::string applied_in_ts, std::string original_reason, std::string reverted_in_phase,
            std::string reverted_in_ts, std::string revert_reason) {
  return Json{{"path", path},
              {"applied_in_phase", "fix_pr_comments"},
              {"applied_in_ts", applied_in_ts},
              {"original_reason", original_reason},
              {"reverted_in_phase", reverted_in_phase},
              {"reverted_in_ts", reverted_in_ts},
              {"revert_reason", revert_reason}};
}

class ReconcileReplies : public ::testing::Test {
 protected:
  // Has to stay above paths, whose initializer reads it: members are initialized in the order of
  // their declaration.
  TempDir dir;
  std::shared_ptr<const PathManager> paths =
      std::make_shared<PathManager>(dir.str(), (dir.path() / "run.log").string());
  std::shared_ptr<FakeRirorerAgent> agent = std::make_shared<FakeRirorerAgent>();
};

// ---- the records ----

struct DriftCase {
  std::string name;
  // False leaves the file unwritten, so the reader meets a missing log and not an empty one.
  bool progress_log;
  int iteration;
  std::vector<Json> records;
};
// GoogleTest finds this through the parameter's namespace and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.name; }

class ReconcileDriftRecords : public ReconcileReplies, public ::testing::WithParamInterface<DriftCase> {};

// For iteration 0 the log has two entries. The first has no reverted_changes; the second lists
// three, of which a.py is kept, b.py is dropped because "implement" applied it, and the last is
// dropped for want of a path. The malformed line sits before the entry of iteration 1, so finding
// c.py there also shows that reading goes on past it.
TEST_P(ReconcileDriftRecords, KeepOnlyReviewFixRevertsOfTheIteration) {
  if (GetParam().progress_log) dir.write(".pelverin/progress.json", PROGRESS_LOG);
  EXPECT_EQ(read_fix_pr_comments_drift_records(*paths, GetParam().iteration), GetParam().records);
}

// The entry for c.py has neither a reason nor an excerpt, and both are expected as empty strings.
// An unknown iteration and a missing log both give an empty list, not an error.
INSTANTIATE_TEST_SUITE_P(
    Table, ReconcileDriftRecords,
    ::testing::Values(
        DriftCase{"FirstIteration", true, 0, {record("a.py", "t0", "rename", "self_review", "t1", "too broad")}},
        DriftCase{"LaterIteration", true, 1, {record("c.py", "t1b", "", "fix_start_app", "t2", "")}},
        DriftCase{"OnlyOtherPhasesReverted", true, 2, {}},
        DriftCase{"IterationWithoutEntries", true, 7, {}},
        DriftCase{"NoProgressLog", false, 0, {}}),
    [](const auto& info) { return info.param.name; });

// ---- the node ----

struct ReconcileSkipCase {
  std::string name;
  // The outer optional tells whether the key is in the state, the inner one whether its value is
  // null. The node has to treat both, and an empty list, as nothing to do.
  std::optional<std::optional<std::vector<Json>>> records;
};
void PrintTo(const ReconcileSkipCase& c, std::ostream* os) { *os << c.name; }

class ReconcileSkip : public ReconcileReplies, public ::testing::WithParamInterface<ReconcileSkipCase> {};

TEST_P(ReconcileSkip, SaysSoAndLeavesTheAgentAlone) {
  LogCapture log(kReconcilePrRepliesAgainstDriftLogger, logging::DEBUG, rirorer::testing::Propagation::stop);
  FixTaskState state;
  state.transient_reconcile_pr_replies_drift_records = GetParam().records;
  // Changes are allowed here, so the skip can be put down to the records alone.
  state.pelverin_changes_allowed = true;
  // Equal to a default state means that the node sets no key, not even to clear the records.
  EXPECT_EQ(ReconcilePrRepliesAgainstDriftNode(agent).invoke(state), FixTaskState{});
  EXPECT_TRUE(agent->calls.empty());
  EXPECT_EQ(log.logged_lines(),
            (std::vector<LoggedLine>{{logging::DEBUG_UI,
                                      "Reconcile node invoked without pending drift records under "
                                      "'transient_reconcile_pr_replies_drift_records'; skipping."}}));
}

// KeyNull needs the typed empty optional: it fills the outer level and leaves the inner one empty,
// whereas std::nullopt would give KeyAbsent a second time.
INSTANTIATE_TEST_SUITE_P(Table, ReconcileSkip,
                         ::testing::Values(ReconcileSkipCase{"KeyAbsent", std::nullopt},
                                           ReconcileSkipCase{"KeyNull", std::optional<std::vector<Json>>()},
                                           ReconcileSkipCase{"EmptyList", std::vector<Json>{}}),
                         [](const auto& info) { return info.param.name; });

struct RunCase {
  std::string name;
  int iteration;
  // Empty leaves the key out of the state, and the agent run is then expected to get false.
  std::optional<bool> pelverin_changes_allowed;
  std::string warning;
  // Table rows the prompt must contain: path, phase with the time of the change, and the reason
  // for the revert. Without a reason the last cell is blank, which leaves two spaces between its
  // bars.
  std::vector<std::string> rows;
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class ReconcileRun : public ReconcileReplies, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ReconcileRun, RunsTheAgentOnceWithTheRevertsAndChangesNoKey) {
  const RunCase& c = GetParam();
  // The log ends in a newline, so the second copy starts on a line of its own. Iteration 0 then
  // yields a.py twice, and the warning counts 2: equal records are not merged.
  dir.write(".pelverin/progress.json", PROGRESS_LOG + PROGRESS_LOG);
  FixTaskState state;
  // The records come from the real reader, not from record(), so this also checks that the node
  // understands what the reader produces.
  state.transient_reconcile_pr_replies_drift_records = read_fix_pr_comments_drift_records(*paths, c.iteration);
  state.pelverin_changes_allowed = c.pelverin_changes_allowed;
  // Starts after the records are read, so the exact list below holds what is logged during invoke.
  LogCapture log(kReconcilePrRepliesAgainstDriftLogger, logging::DEBUG, rirorer::testing::Propagation::stop);

  EXPECT_EQ(ReconcilePrRepliesAgainstDriftNode(agent).invoke(state), FixTaskState{});

  EXPECT_EQ(log.logged_lines(), (std::vector<LoggedLine>{{logging::WARN_UI, c.warning}}));
  // An ASSERT, because the test must stop here if there is no call to index.
  ASSERT_EQ(agent->calls.size(), 1u);
  const auto& call = agent->calls[0];
  EXPECT_EQ(call.prompt.name, "RECONCILE_PR_REPLIES_AGAINST_DRIFT_PROMPT");
  for (const std::string& row : c.rows) EXPECT_THAT(call.prompt.content, HasSubstr(row));
  EXPECT_THAT(call.prompt.content, HasSubstr("exactly one JSON object on each"));
  // Runs over the shared list, so a reply type added there must also be named in the prompt, in
  // backticks.
  for (std::string_view type : REPLY_TYPES)
    EXPECT_THAT(call.prompt.content, HasSubstr("`" + std::string(type) + "`"));
  EXPECT_EQ(call.run.pelverin_changes_allowed, c.pelverin_changes_allowed.value_or(false));
  EXPECT_EQ(call.run.modify_files_strategy, state::RirorerAgentModifyFileStrategy::MODIFY_ALL_FILES);
  EXPECT_FALSE(call.run.pr_committed_files);
}

// Follows the number directly, hence the leading space. The wording "change(s)" stays the same for
// one record and for several.
const std::string COUNT_WARNING = " reverted fix_pr_comments change(s) before they are posted.";

// The log twice over gives each iteration's revert twice.
INSTANTIATE_TEST_SUITE_P(
    Table, ReconcileRun,
    ::testing::Values(RunCase{"AllowedByTheState", 0, true, "Reconciling PR replies against 2" + COUNT_WARNING,
                              {"| `a.py` | fix_pr_comments @ t0 | too broad |"}},
                      RunCase{"NotAllowedWhenAbsent", 1, std::nullopt,
                              "Reconciling PR replies against 2" + COUNT_WARNING,
                              {"| `c.py` | fix_pr_comments @ t1b |  |"}}),
    [](const auto& info) { return info.param.name; });

// The agent's failure passes through the node as core::Error after a single call, so there is no
// second attempt. The warning is logged before the run and stays the only line: the node adds no
// error line of its own.
TEST_F(ReconcileReplies, OneRecordStillReadsChangesAndAFailedRunLeavesTheNode) {
  FixTaskState state;
  state.transient_reconcile_pr_replies_drift_records =
      std::vector<Json>{record("a.py", "t0", "rename", "self_review", "t1", "too broad")};
  agent->failure = "Failed to generate changes: boom";
  LogCapture log(kReconcilePrRepliesAgainstDriftLogger, logging::DEBUG, rirorer::testing::Propagation::stop);
  EXPECT_THROW(ReconcilePrRepliesAgainstDriftNode(agent).invoke(state), core::Error);
  EXPECT_EQ(agent->calls.size(), 1u);
  EXPECT_EQ(log.logged_lines(),
            (std::vector<LoggedLine>{{logging::WARN_UI, "Reconciling PR replies against 1" + COUNT_WARNING}}));
}

}  // namespace
}  // namespace rirorer::workflow::node_action
