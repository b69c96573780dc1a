/*
 * Checks the records that carry state through the workflow graphs: which keys they declare and in
 * what order, how a partial update merges into a running state, and how a state renders as JSON. A
 * key that is unset is left out of keys_present and of the JSON, while a key that is set to null
 * counts as present, and several tests turn on that difference. Static assertions cover the record
 * concept and the enum comparisons at compile time. The conversion tests take keys from the
 * fix-task state into the pull-request state and back as an update, and one test runs a two-node
 * graph so that the engine applies the updates.
 */
#include <string_view>

#include "support/graph/graph.hpp"
#include "support/graph/state_json.hpp"
#include "testing/workflow/state/graph_state_testing.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"
#include "workflow/state/git_pr_state.hpp"
#include "workflow/state/rirorer_agent_graph_state.hpp"
#include "workflow/state/run_test_cases_state.hpp"

namespace rirorer::workflow::state {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A record that stops meeting the concept fails the build at its own line here, before any test
// runs.
static_assert(graph::GraphState<FixIssueGraphState>);
static_assert(graph::GraphState<RunTestCasesState>);
static_assert(graph::GraphState<GitPRState>);
static_assert(graph::GraphState<RirorerAgentGraphState>);
static_assert(graph::GraphState<RirorerAgentMCPGraphState>);

// Holds when the expression member == text compiles for a string_view. It says nothing about the
// result of the comparison, which the TextValues test covers at run time.
template <class E>
concept ComparesWithText = requires(E member, std::string_view text) {
  member == text;
};
// ExecutionMode members equal their texts; members of the others never equal a text.
static_assert(ComparesWithText<ExecutionMode>);
// For these enums a comparison with a text must not even compile, so their text has to be taken
// through core::to_text first, as TextValues does.
static_assert(!ComparesWithText<RirorerExecutionResult>);
static_assert(!ComparesWithText<RirorerAgentModifyFileStrategy>);

using rirorer::testing::declared_keys;
using rirorer::testing::message_token;

// The order is part of the expectation, since the lists are compared element by element: moving a
// field in the record without moving its key here fails the test. RunTestCasesState is checked
// against a copy of this list with its own keys added.
const std::vector<std::string> kFixIssueKeys = {
    "rirorer_task",
    "test_case_error",
    "test_cases_run_errors",
    "test_cases_uuid",
    "issue_description",
    "issue_id",
    "user_inputs",
    "ticket",
    "main_test_cases_to_be_fixed",
    "execution_mode",
    "app_runner_manager",
    "container_name",
    "project_path",
    "test_cases_run_details_url",
    "test_cases_run_not_completed",
    "start_app_errors",
    "start_app_port_held",
    "start_app_retry_count",
    "cleanup_attempted",
    "cleanup_failure",
    "repos_pull_request",
    "ai_iteration_retry_count",
    "ai_result_changes",
    "perform_git_bisect",
    "first_bad_commit",
    "rirorer_context",
    "failure_state",
    "rirorer_execution_result",
    "pelverin_init_mode",
    "pelverin_initialized",
    "pelverin_path",
    "pelverin_changes_allowed",
    "repo_run_instructions_md",
    "repo_has_run_instructions",
    "skip_context_conflict_detection",
    "code_validation_strategy",
    "plan_lint_violations",
    "plan_lint_retry_count",
    "transient_reconcile_pr_replies_drift_records",
    "deployed_app_urls",
};

TEST(GraphStateRecords, KeysInDeclarationOrder) {
  EXPECT_EQ(declared_keys<FixIssueGraphState>(), kFixIssueKeys);

  // The extending record must list the whole inherited block first and its own two keys last.
  // Working on a copy leaves the shared constant unchanged.
  std::vector<std::string> run_test_cases = kFixIssueKeys;
  run_test_cases.insert(run_test_cases.end(), {"test_cases_run_errors_retries", "rollback_retry_count"});
  EXPECT_EQ(declared_keys<RunTestCasesState>(), run_test_cases);

  // The pull-request record has an order of its own: issue_id comes before test_cases_run_errors
  // here but after it in the fix-task record. An expected key list for one record therefore can't
  // be reused for the other.
  EXPECT_THAT(
      declared_keys<GitPRState>(),
      ElementsAre("rirorer_task", "project_path", "container_name", "issue_id", "test_case_error",
                  "test_cases_run_errors", "user_inputs", "ticket", "test_cases_run_details_url", "ai_result_changes",
                  "commit_retry_count", "repos_pull_request", "errors", "rirorer_execution_result"));
  EXPECT_THAT(declared_keys<RirorerAgentMCPGraphState>(),
              ElementsAre("rirorer_task", "prompt", "modify_files_strategy", "pr_committed_files", "project_path",
                          "container_name", "messages", "ai_result_changes", "pelverin_changes_allowed",
                          "rirorer_context", "proposed_changes_mcp", "reviewed_files"));
}

TEST(FixIssueGraphStateTest, EmptyRecordHoldsNoKey) {
  FixIssueGraphState empty;
  EXPECT_THAT(graph::keys_present(empty), IsEmpty());
  // An absent counter reads as zero through value_or, so a new state needs no first write before a
  // node increments it.
  EXPECT_EQ(empty.ai_iteration_retry_count.value_or(0), 0);
  EXPECT_EQ(graph::to_json(empty).dump(), "{}");
}

// Starting state for the merge and conversion tests, with four keys set. Each holds a recognisable
// value, so a test can tell whether a key that its update did not carry survived.
FixIssueGraphState populated() {
  FixIssueGraphState s;
  s.issue_id = "42";
  s.test_cases_run_errors = std::vector<data::Error>{data::Error{.error = "old"}};
  // The ticket is an optional inside an optional: the outer level tells whether the key is
  // present, the inner one whether its value is null. emplace always fills the outer level, and
  // its argument decides the inner one.
  s.ticket.emplace(data::TicketInput{.id = "T-1"});
  s.ai_iteration_retry_count = 2;
  return s;
}

TEST(FixIssueGraphStateTest, AnUpdateReplacesTheKeysItCarriesWhole) {
  FixIssueGraphState state = populated();
  FixIssueGraphState update;
  // An empty list is still a carried key, so merge puts it in place of the old one-element list.
  // Had the field been left unset, the "old" error would have stayed, just as issue_id and the
  // counter of 2 do.
  update.test_cases_run_errors = std::vector<data::Error>{};
  graph::merge(state, update);
  EXPECT_THAT(*state.test_cases_run_errors, IsEmpty());
  EXPECT_EQ(state.issue_id, "42");
  EXPECT_EQ(state.ai_iteration_retry_count, 2);
}

TEST(FixIssueGraphStateTest, AnUpdateWithOnlyTheFailureStateLeavesEverythingElse) {
  const FixIssueGraphState before = populated();
  FixIssueGraphState state = before;
  FixIssueGraphState update;
  update.failure_state = FailureStateFields{.critical_failure = FailureEntry{"Run Test Cases", "boom"}};
  graph::merge(state, update);
  EXPECT_EQ(state.failure_state, update.failure_state);
  // With the one merged key taken out again, the record must equal the snapshot as a whole. That
  // catches a change to any compared field without naming the fields one by one.
  state.failure_state.reset();
  EXPECT_EQ(state, before);
}

TEST(FixIssueGraphStateTest, PresentAndNullDiffersFromAbsent) {
  FixIssueGraphState state = populated();
  graph::merge(state, FixIssueGraphState{});  // carries nothing
  ASSERT_TRUE(state.ticket.has_value());
  EXPECT_TRUE(state.ticket->has_value());

  FixIssueGraphState clear;
  // Builds a present key that holds null. Plain assignment of std::nullopt would empty the outer
  // optional instead, and the update would then carry nothing and leave the old ticket in place.
  clear.ticket.emplace(std::nullopt);
  graph::merge(state, clear);
  ASSERT_TRUE(state.ticket.has_value());    // present ...
  EXPECT_FALSE(state.ticket->has_value());  // ... and null
  EXPECT_THAT(graph::keys_present(clear), ElementsAre("ticket"));
}

// The fields are set in another order than they are declared, for example app_runner_manager after
// pelverin_init_mode. The expected list follows the declaration, so the order of assignment must
// not show in the trace.
TEST(FixIssueGraphStateTest, TraceRenderingShowsPresentKeysInOrder) {
  FixIssueGraphState state = populated();
  state.execution_mode = ExecutionMode::ITERATION;
  state.rirorer_execution_result.emplace(RirorerExecutionResult::EXECUTION_INCOMPLETE);
  state.pelverin_init_mode = PelverinInitMode::SKIP_IF_EXISTS;
  // A null pointer stored in the field makes the key present, so it is listed among the keys and
  // rendered as a JSON null instead of being dropped.
  state.app_runner_manager = nullptr;
  state.ai_result_changes = AiResultChanges("diff", "done", {"a.ts"});
  state.rirorer_context = std::make_shared<const RirorerContext>(
      1, "desc", std::vector<data::AffectedTestCase>{}, std::vector<data::Error>{}, "", data::RepoDict<std::string>{});
  state.failure_state = FailureStateFields{.failures = std::vector<FailureEntry>{{"n", std::nullopt}}};
  const core::Json json = graph::to_json(state);
  EXPECT_THAT(graph::keys_present(state),
              ElementsAre("test_cases_run_errors", "issue_id", "ticket", "execution_mode", "app_runner_manager",
                          "ai_iteration_retry_count", "ai_result_changes", "rirorer_context", "failure_state",
                          "rirorer_execution_result", "pelverin_init_mode"));
  // The rendered form depends on the enum: the execution mode and the init mode give lower-case
  // value texts, while the execution result gives the name of its member.
  EXPECT_EQ(json["execution_mode"], "iteration_run");
  EXPECT_EQ(json["rirorer_execution_result"], "EXECUTION_INCOMPLETE");
  EXPECT_EQ(json["pelverin_init_mode"], "skip_if_exists");
  EXPECT_TRUE(json["app_runner_manager"].is_null());
  EXPECT_EQ(json["ai_result_changes"].dump(),
            R"({"changes_diff":"diff","ai_response":"done","reviewed_files":["a.ts"]})");
  EXPECT_EQ(json["rirorer_context"]["issue_description"], "desc");
  // Inside failure_state a member without a value is rendered as null, unlike an unset top-level
  // key, which is left out. Here critical_failure was never set and still shows.
  EXPECT_EQ(json["failure_state"].dump(), R"({"failures":[{"node_name":"n","reason":null}],"critical_failure":null})");
  EXPECT_EQ(json["ticket"]["id"], "T-1");
}

TEST(ExecutionEnums, TextValues) {
  EXPECT_TRUE(ExecutionMode::BASELINE == "baseline_run");
  EXPECT_TRUE(ExecutionMode::ITERATION == "iteration_run");
  // The comparison uses the value text and is exact: the member's name, "BASELINE", does not match
  // "baseline_run".
  EXPECT_FALSE(ExecutionMode::BASELINE == "BASELINE");
  EXPECT_EQ(core::to_text(RirorerExecutionResult::EXECUTION_COMPLETED), "EXECUTION_COMPLETED");
  EXPECT_EQ(core::to_text(RirorerAgentModifyFileStrategy::DO_NOT_MODIFY), "DO_NOT_MODIFY");
  EXPECT_EQ(core::to_text(RirorerAgentModifyFileStrategy::MODIFY_ONLY_LOCAL_GIT_CHANGES),
            "MODIFY_ONLY_LOCAL_GIT_CHANGES");
  EXPECT_EQ(core::to_text(RirorerAgentModifyFileStrategy::MODIFY_ALL_FILES), "MODIFY_ALL_FILES");
}

// The message list is the exception to replacement by merge: the update's entries go after those
// already in the state, so [first] merged with [second] gives [first, second]. Other keys follow
// the usual rule, so the plan survives because the update does not carry it, and the strategy is
// added.
TEST(AgentGraphStates, MessagesAppendInTheAgentRecordsToo) {
  RirorerAgentMCPGraphState state;
  MessagePtr first = message_token();
  MessagePtr second = message_token();
  state.messages = std::vector<MessagePtr>{first};
  state.proposed_changes_mcp = "plan";
  RirorerAgentMCPGraphState update;
  update.messages = std::vector<MessagePtr>{second};
  update.modify_files_strategy.emplace(RirorerAgentModifyFileStrategy::DO_NOT_MODIFY);
  graph::merge(state, update);
  EXPECT_THAT(*state.messages, ElementsAre(first, second));
  EXPECT_EQ(state.proposed_changes_mcp, "plan");
  EXPECT_EQ(*state.modify_files_strategy, RirorerAgentModifyFileStrategy::DO_NOT_MODIFY);
}

// ---- The pull-request state at the subgraph boundary ---------------------------------

TEST(GitPRStateConversion, SharedKeysGoInWithTheirFixTaskValues) {
  FixIssueGraphState fix = populated();
  fix.rirorer_task = std::make_shared<const data::RirorerTask>();
  fix.test_cases_run_details_url = "https://runs/1";
  fix.repos_pull_request =
      RepoPullRequestDict{{"org/app", data::RepoPullRequestState({.branch_name = "fix-issue-42"})}};
  fix.ai_iteration_retry_count = 4;  // not a pull-request key
  // An empty text is a value, not an absent key, so it has to arrive as "" and appear in the key
  // list below.
  fix.user_inputs = "";

  GitPRState pr = to_git_pr_state(fix);
  EXPECT_EQ(pr.rirorer_task, fix.rirorer_task);
  EXPECT_EQ(pr.issue_id, "42");
  EXPECT_EQ(pr.ticket, fix.ticket);
  ASSERT_TRUE(pr.test_cases_run_errors.has_value());
  // The errors have one optional level in the fix-task record and two in the pull-request record.
  // Removing the outer level leaves two values of the same shape to compare.
  EXPECT_EQ(*pr.test_cases_run_errors, fix.test_cases_run_errors);
  EXPECT_EQ(pr.user_inputs, "");
  EXPECT_EQ(pr.repos_pull_request, fix.repos_pull_request);
  // The exact list also proves what stays behind: ai_iteration_retry_count was 4 in the source and
  // is missing here. The order is that of the pull-request record, with issue_id ahead of the
  // errors.
  EXPECT_THAT(graph::keys_present(pr), ElementsAre("rirorer_task", "issue_id", "test_cases_run_errors", "user_inputs",
                                                   "ticket", "test_cases_run_details_url", "repos_pull_request"));
}

TEST(GitPRStateConversion, TheFinalStateComesBackWithoutThePullRequestOnlyKeys) {
  GitPRState final_state;
  final_state.issue_id = "42";
  final_state.commit_retry_count = 3;
  final_state.errors.emplace(std::nullopt);  // present and null: every commit succeeded
  // The fix-task field has a single optional level and so cannot hold a null. The conversion has
  // to leave the key out, and the merge then keeps the "kept" error already in the parent state.
  final_state.test_cases_run_errors.emplace(std::nullopt);
  final_state.repos_pull_request =
      RepoPullRequestDict{{"org/app", data::RepoPullRequestState({.pr_url = "https://pr/1"})}};
  final_state.rirorer_execution_result.emplace(RirorerExecutionResult::EXECUTION_COMPLETED);

  RunTestCasesState state;
  state.test_cases_run_errors = std::vector<data::Error>{data::Error{.error = "kept"}};
  state.rollback_retry_count = 1;
  // The conversion yields an update, so merging it touches just the keys that the subgraph state
  // set, and rollback_retry_count stays 1. The template argument makes the update the same type as
  // the parent state, as merge needs here. commit_retry_count and errors have no field in that
  // type and drop out.
  graph::merge(state, fix_issue_update_from_git_pr_state_as<RunTestCasesState>(final_state));
  EXPECT_EQ(state.issue_id, "42");
  EXPECT_EQ(state.repos_pull_request->at("org/app").pr_url(), "https://pr/1");
  EXPECT_EQ(state.rirorer_execution_result, final_state.rirorer_execution_result);
  ASSERT_TRUE(state.test_cases_run_errors.has_value());
  EXPECT_EQ(state.test_cases_run_errors->size(), 1u);  // a null list is not carried back
  EXPECT_EQ(state.rollback_retry_count, 1);
}

TEST(GitPRStateTest, NullErrorsDifferFromAbsentErrors) {
  GitPRState state;
  CommitErrorsByRepo errors{{"org/app", "hook failed"}};
  state.errors.emplace(errors);
  // This update carries the counter alone, so the map of commit errors must come through the merge
  // unchanged.
  graph::merge(state, GitPRState{.commit_retry_count = 1});
  EXPECT_EQ(state.errors, std::optional<std::optional<CommitErrorsByRepo>>(errors));
  GitPRState cleared;
  // A present null does overwrite: the key stays in the state, but the earlier map is gone. A
  // caller must therefore test both levels before reading the map.
  cleared.errors.emplace(std::nullopt);
  graph::merge(state, cleared);
  ASSERT_TRUE(state.errors.has_value());
  EXPECT_FALSE(state.errors->has_value());
}

// ---- The fix-task graph runs on the record that extends the fix-task state ---------

TEST(RunTestCasesStateTest, ExtraKeysLiveAcrossTheGraph) {
  graph::StateGraph<RunTestCasesState> g;
  // The node reads the full state but returns a new record with just the keys it changes. The
  // rollback count goes from absent to 0 + 1 = 1, and the AI count drops from the 2 set by
  // populated() to 0.
  g.add_node("increase_rollback_retry", [](const RunTestCasesState& s) {
    RunTestCasesState u;
    u.rollback_retry_count = s.rollback_retry_count.value_or(0) + 1;
    u.ai_iteration_retry_count = 0;
    return u;
  });
  g.add_node("run_testcases", [](const RunTestCasesState&) {
    RunTestCasesState u;
    u.test_cases_run_details_url = "https://runs/2";
    return u;
  });
  g.add_edge(graph::START, "increase_rollback_retry");
  g.add_edge("increase_rollback_retry", "run_testcases");
  g.add_edge("run_testcases", graph::END);
  // Building the extended record from the base record leaves its two extra keys absent, so the
  // first node starts counting from zero.
  RunTestCasesState input(populated());
  RunTestCasesState out = g.compile()->invoke(input);
  EXPECT_EQ(out.rollback_retry_count, 1);
  EXPECT_EQ(out.ai_iteration_retry_count, 0);
  EXPECT_EQ(out.issue_id, "42");
  EXPECT_EQ(out.test_cases_run_details_url, "https://runs/2");
}

TEST(GraphStateRecords, AgentRecordsRenderForTraces) {
  RirorerAgentGraphState agent;
  // Within a present prompt every member shows: effort was not given and renders as null, while
  // category renders its default text. The state's own unset keys leave no trace in the same
  // output.
  agent.prompt = data::Prompt{.name = "Ask Prompt", .content = "hi"};
  EXPECT_EQ(graph::to_json(agent).dump(),
            R"({"prompt":{"name":"Ask Prompt","content":"hi","effort":null,"category":"Pelverin Generate Changes"}})");
}

}  // namespace
}  // namespace rirorer::workflow::state
