/*
 * Exercises the helpers that record node failures in a graph state: one adds a failure to the
 * history and makes it the critical one, one renders the critical entry as text, one drops that
 * entry but keeps the history, and one merges an update into a copy. The history grows only when a
 * marker is applied to a state that already holds it. A marker applied to a fresh partial result
 * carries a list of one, which replaces the older list on merge.
 */
#include "workflow/state/failure_markers.hpp"

#include "workflow/state/git_pr_state.hpp"
#include "workflow/state/run_test_cases_state.hpp"

namespace rirorer::workflow::state {
namespace {

using ::testing::ElementsAre;

FixIssueGraphState with_failures(std::vector<FailureEntry> failures, std::optional<FailureEntry> critical) {
  FixIssueGraphState s;
  s.failure_state = FailureStateFields{.failures = std::move(failures), .critical_failure = std::move(critical)};
  return s;
}

// ---- get_critical_failure -------------------------------------------------------------

struct CriticalCase {
  std::string name;
  // Absent means the state has no failure record at all, unlike a record that is present with both
  // of its fields unset.
  std::optional<FailureStateFields> failure_state;
  std::optional<std::string> expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// object's raw bytes.
void PrintTo(const CriticalCase& c, std::ostream* os) { *os << c.name; }

class GetCriticalFailure : public ::testing::TestWithParam<CriticalCase> {};

TEST_P(GetCriticalFailure, RendersTheCriticalEntry) {
  FixIssueGraphState state;
  state.failure_state = GetParam().failure_state;
  EXPECT_EQ(get_critical_failure(state), GetParam().expected);
}

// Sets no failures list, so these cases show that rendering needs critical_failure alone.
FailureStateFields critical(std::optional<std::string> node, std::optional<std::string> reason) {
  return FailureStateFields{.critical_failure = FailureEntry{std::move(node), std::move(reason)}};
}

// An empty string counts the same as an absent one, for node and reason alike. A critical entry
// yields text even when it has no details, falling back to a bare "critical failure", whereas a
// history without a critical entry yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, GetCriticalFailure,
    ::testing::Values(
        CriticalCase{"no_failure_state", std::nullopt, std::nullopt},
        CriticalCase{"empty_failure_state", FailureStateFields{}, std::nullopt},
        CriticalCase{"failures_without_critical",
                     FailureStateFields{.failures = std::vector<FailureEntry>{{"Start App", "x"}}}, std::nullopt},
        CriticalCase{"node_and_reason", critical("Run Test Cases", "2 errors"), "[Run Test Cases] 2 errors"},
        CriticalCase{"reason_only_node_absent", critical(std::nullopt, "2 errors"), "2 errors"},
        CriticalCase{"reason_only_node_empty", critical("", "2 errors"), "2 errors"},
        CriticalCase{"node_only_reason_absent", critical("Start App", std::nullopt), "critical failure from Start App"},
        CriticalCase{"node_only_reason_empty", critical("Start App", ""), "critical failure from Start App"},
        CriticalCase{"both_absent", critical(std::nullopt, std::nullopt), "critical failure"},
        CriticalCase{"both_empty", critical("", ""), "critical failure"}),
    [](const auto& info) { return info.param.name; });

// Commit errors held in a GitPRState do not count as a critical failure, while a RunTestCasesState
// is read just like a FixIssueGraphState.
TEST(GetCriticalFailureTest, RecordsWithoutAFailureStateNeverHoldOne) {
  GitPRState pr;
  pr.errors.emplace(CommitErrorsByRepo{{"org/app", "x"}});
  EXPECT_EQ(get_critical_failure(pr), std::nullopt);
  RunTestCasesState run;
  run.failure_state = critical("Run Test Cases", "r");
  EXPECT_EQ(get_critical_failure(run), "[Run Test Cases] r");
}

// ---- reduce_failure_marker ------------------------------------------------------------

TEST(ReduceFailureMarker, NotFailedReturnsTheStateUnchanged) {
  FixIssueGraphState state;
  state.issue_id = "42";
  // The failed flag decides alone: the reason "x" is ignored, and no empty failure record is
  // created.
  FixIssueGraphState out = reduce_failure_marker(state, {.node_name = "Start App", .failed = false, .reason = "x"});
  EXPECT_EQ(out, state);
  EXPECT_FALSE(out.failure_state.has_value());
}

TEST(ReduceFailureMarker, FailedOnAMapWithoutFailureStateStartsAListOfOne) {
  FixIssueGraphState state;
  state.issue_id = "42";
  state.perform_git_bisect = true;
  // This copy serves two checks: the input stays as it was, and the output equals it once
  // failure_state is reset.
  const FixIssueGraphState before = state;
  FixIssueGraphState out = reduce_failure_marker(state, {.node_name = "Start App", .failed = true, .reason = "boom"});
  EXPECT_EQ(state, before);  // the given map is not changed
  const FailureEntry entry{"Start App", "boom"};
  ASSERT_TRUE(out.failure_state.has_value());
  EXPECT_EQ(out.failure_state->critical_failure, entry);
  EXPECT_THAT(*out.failure_state->failures, ElementsAre(entry));
  out.failure_state.reset();
  EXPECT_EQ(out, before);  // every other key unchanged
}

// Each result is fed back in, so the second call sees the first entry, appends after it and moves
// the critical failure to the newest one.
TEST(ReduceFailureMarker, RepeatedOnTheWholeStateKeepsHistoryOldestFirst) {
  FixIssueGraphState state;
  state = reduce_failure_marker(state, {.node_name = "Start App", .failed = true, .reason = "first"});
  state = reduce_failure_marker(state, {.node_name = "Run Test Cases", .failed = true, .reason = "second"});
  const FailureEntry second{"Run Test Cases", "second"};
  EXPECT_THAT(*state.failure_state->failures, ElementsAre(FailureEntry{"Start App", "first"}, second));
  EXPECT_EQ(state.failure_state->critical_failure, second);
}

// Leaving the reason out stores an absent value rather than an empty string. The entry comparison
// tells the two apart, which the rendered text cannot.
TEST(ReduceFailureMarker, WithoutReasonTheEntryHasNone) {
  FixIssueGraphState out = reduce_failure_marker(FixIssueGraphState{}, {.node_name = "Clean Up", .failed = true});
  EXPECT_EQ(out.failure_state->critical_failure, (FailureEntry{"Clean Up", std::nullopt}));
  EXPECT_EQ(get_critical_failure(out), "critical failure from Clean Up");
}

TEST(ReduceFailureMarker, APartialResultReplacesTheGraphsHistoryWhenMerged) {
  // The graph already holds one failure; a node's own result knows nothing of it.
  FixIssueGraphState graph_state =
      reduce_failure_marker(FixIssueGraphState{}, {.node_name = "Start App", .failed = true, .reason = "old"});
  FixIssueGraphState node_result;
  node_result.test_cases_run_details_url = "https://runs/1";
  FixIssueGraphState marked =
      reduce_failure_marker(node_result, {.node_name = "Run Test Cases", .failed = true, .reason = "new"});
  // The marked result carries only the "new" entry, and the merge replaces failure_state as a
  // whole, so "old" is lost. A caller that wants to keep the history must apply the marker to the
  // full state.
  graph::merge(graph_state, marked);
  EXPECT_THAT(*graph_state.failure_state->failures, ElementsAre(FailureEntry{"Run Test Cases", "new"}));
}

TEST(ReduceFailureMarker, KeepsTheRecordTypeOfItsInput) {
  RunTestCasesState state;
  state.rollback_retry_count = 2;
  RunTestCasesState out = reduce_failure_marker(state, {.node_name = "n", .failed = true});
  EXPECT_EQ(out.rollback_retry_count, 2);
  EXPECT_TRUE(out.failure_state.has_value());
}

// A table of marker sequences: each step records on the state so far, or on
// a fresh partial result merged into it.
struct MarkerStep {
  std::string node;
  bool failed;
  // True applies the marker to an empty record and merges the result; false applies it to the
  // accumulated state.
  bool on_partial_result;
};
struct ReductionCase {
  std::string name;
  std::vector<MarkerStep> steps;
  std::vector<std::string> failures;  // node names, oldest first
  std::optional<std::string> critical;
};
void PrintTo(const ReductionCase& c, std::ostream* os) { *os << c.name; }

class FailureMarkerReduction : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(FailureMarkerReduction, HistoryAndCriticalFailure) {
  FixIssueGraphState state;
  for (const MarkerStep& step : GetParam().steps) {
    const FailureMarker marker{.node_name = step.node, .failed = step.failed, .reason = "r"};
    if (step.on_partial_result) graph::merge(state, reduce_failure_marker(FixIssueGraphState{}, marker));
    else state = reduce_failure_marker(state, marker);
  }
  std::vector<std::string> names;
  // Both levels are optional and stay absent when no step failed, so they are checked before the
  // list is read; names then stays empty, as nothing_failed expects.
  if (state.failure_state && state.failure_state->failures)
    for (const auto& entry : *state.failure_state->failures) names.push_back(entry.node_name.value_or("?"));
  EXPECT_EQ(names, GetParam().failures);
  EXPECT_EQ(get_critical_failure(state), GetParam().critical);
}

// In partial_result_restarts_list, a gives {a}, b on an empty record gives {b}, and the merge
// leaves {b}. In state_after_partial_grows the merge comes first and puts {a} into the state, so b
// extends it to {a, b}.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureMarkerReduction,
    ::testing::Values(
        ReductionCase{"nothing_failed", {{"a", false, false}, {"b", false, true}}, {}, std::nullopt},
        ReductionCase{"one_on_state", {{"a", true, false}}, {"a"}, "[a] r"},
        ReductionCase{"two_on_state", {{"a", true, false}, {"b", true, false}}, {"a", "b"}, "[b] r"},
        ReductionCase{"success_keeps_earlier", {{"a", true, false}, {"b", false, false}}, {"a"}, "[a] r"},
        ReductionCase{"partial_result_restarts_list", {{"a", true, false}, {"b", true, true}}, {"b"}, "[b] r"},
        ReductionCase{"state_after_partial_grows", {{"a", true, true}, {"b", true, false}}, {"a", "b"}, "[b] r"}),
    [](const auto& info) { return info.param.name; });

// ---- clear_critical_failure -----------------------------------------------------------

TEST(ClearCriticalFailure, WithoutFailureStateHoldsOnlyAnAbsentCritical) {
  FailureStateFields cleared = clear_critical_failure(FixIssueGraphState{});
  EXPECT_EQ(cleared, FailureStateFields{});
  // The list stays absent instead of turning into an empty one.
  EXPECT_FALSE(cleared.failures.has_value());
}

TEST(ClearCriticalFailure, KeepsTheListAndDropsOnlyTheCritical) {
  const FailureEntry a{"a", "x"};
  FixIssueGraphState state = with_failures({a}, a);
  FailureStateFields cleared = clear_critical_failure(state);
  EXPECT_THAT(*cleared.failures, ElementsAre(a));
  EXPECT_FALSE(cleared.critical_failure.has_value());
  FixIssueGraphState update;
  // The cleared record replaces the whole failure_state on merge, so its absent critical entry
  // takes effect. If the nested fields were merged one by one, an absent value would leave the old
  // entry in place.
  update.failure_state = cleared;
  FixIssueGraphState merged = merge_fix_issue_state(state, update);
  EXPECT_EQ(get_critical_failure(merged), std::nullopt);
  // A later failure keeps growing the same history.
  merged = reduce_failure_marker(merged, {.node_name = "b", .failed = true});
  EXPECT_EQ(merged.failure_state->failures->size(), 2u);
}

// ---- merge_fix_issue_state ----------------------------------------------------------------

TEST(MergeFixIssueState, FieldsWinAndNeitherInputChanges) {
  FixIssueGraphState state;
  state.issue_id = "42";
  state.start_app_retry_count = 1;
  FixIssueGraphState fields;
  fields.start_app_retry_count = 2;
  fields.cleanup_attempted = true;
  const FixIssueGraphState state_before = state;
  const FixIssueGraphState fields_before = fields;

  FixIssueGraphState merged = merge_fix_issue_state(state, fields);
  EXPECT_EQ(merged.issue_id, "42");
  EXPECT_EQ(merged.start_app_retry_count, 2);
  EXPECT_EQ(merged.cleanup_attempted, true);
  EXPECT_EQ(state, state_before);
  EXPECT_EQ(fields, fields_before);
  // An update with no field set is neutral: the result equals the state.
  EXPECT_EQ(merge_fix_issue_state(state, FixIssueGraphState{}), state);
}

TEST(MergeFixIssueState, SharesValuesInsteadOfCopyingThem) {
  FixIssueGraphState state;
  state.rirorer_task = std::make_shared<const data::RirorerTask>();
  FixIssueGraphState merged = merge_fix_issue_state(state, FixIssueGraphState{});
  // Comparing raw pointers shows that both records hold the same task object; equal contents would
  // not prove that.
  EXPECT_EQ(merged.rirorer_task->get(), state.rirorer_task->get());
}

}  // namespace
}  // namespace rirorer::workflow::state
