#pragma once
// The state of one task's run through the fix-task graph, its setup subgraph
// and the rirorer subgraphs, with the enumerations and failure records that
// go with it.
//
// Every key may be absent (a disengaged optional) and every reader supplies
// its own default. Each key is replaced whole when an update carries it; a
// key the update does not carry keeps its value. A node returns a record
// with only the keys it changes engaged; a value is never changed in place
// (a node that changes one repository's entry returns the whole map).
// Keys whose value may also be null are optionals of optionals: present and
// null differs from absent.
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "data/affected_testcase.hpp"
#include "workflow/builder/create_pull_request/repo_dict.hpp"
#include "data/rirorer_task.hpp"
#include "data/test_error.hpp"
#include "data/user_inputs.hpp"
#include "support/core/enum_text.hpp"
#include "support/core/json_value.hpp"
#include "support/graph/state.hpp"
#include "workflow/context/pelverin_constants.hpp"
#include "workflow/state/ai_result_changes.hpp"
#include "workflow/state/rirorer_context.hpp"
#include "workflow/state/state_types.hpp"

namespace rirorer::workflow::state {

using context::PelverinInitMode;
using RepoPullRequestDict = data::RepoDict<data::RepoPullRequestState>;

// How the fix-task graph is built: a first run or a follow-up request.
// Members compare equal to their text values.
enum class ExecutionMode {
  BASELINE,   // "baseline_run"
  ITERATION,  // "iteration_run"
};

// The outcome of a run. Members compare equal only to members.
enum class RirorerExecutionResult {
  EXECUTION_COMPLETED,
  EXECUTION_INCOMPLETE,
};

}  // namespace rirorer::workflow::state

template <>
struct rirorer::core::EnumTable<rirorer::workflow::state::ExecutionMode> {
  using E = rirorer::workflow::state::ExecutionMode;
  static constexpr std::string_view type_name = "ExecutionMode";
  static constexpr EnumEntry<E> entries[] = {
      {E::BASELINE, "BASELINE", "baseline_run"},
      {E::ITERATION, "ITERATION", "iteration_run"},
  };
};

template <>
struct rirorer::core::EnumTable<rirorer::workflow::state::RirorerExecutionResult> {
  using E = rirorer::workflow::state::RirorerExecutionResult;
  static constexpr std::string_view type_name = "RirorerExecutionResult";
  static constexpr EnumEntry<E> entries[] = {
      {E::EXECUTION_COMPLETED, "EXECUTION_COMPLETED", "EXECUTION_COMPLETED"},
      {E::EXECUTION_INCOMPLETE, "EXECUTION_INCOMPLETE", "EXECUTION_INCOMPLETE"},
  };
};

namespace rirorer::workflow::state {

RIRORER_ENUM_EQUALS_TEXT(ExecutionMode);
RIRORER_ENUM_OSTREAM(ExecutionMode);
RIRORER_ENUM_OSTREAM(RirorerExecutionResult);

// One recorded failure of a node. An engaged entry stands for an entry whose
// keys are both there, possibly null; "no entry" is a disengaged optional.
struct FailureEntry {
  std::optional<std::string> node_name;  // the name (phase name) of the failing node
  std::optional<std::string> reason;     // null when no reason was given

  bool operator==(const FailureEntry&) const = default;
  static const core::JsonFields<FailureEntry>& json_fields();
};

// The failures recorded in a run, held whole under "failure_state" and
// replaced whole on every change (see failure_markers.hpp).
struct FailureStateFields {
  std::optional<std::vector<FailureEntry>> failures;  // oldest first
  std::optional<FailureEntry> critical_failure;       // the one that currently counts

  bool operator==(const FailureStateFields&) const = default;
  static const core::JsonFields<FailureStateFields>& json_fields();
};

struct FixIssueGraphState {
  // The task being worked on; set once when the run starts.
  std::optional<RirorerTaskPtr> rirorer_task;
  // The task's first error; null when the task carries no error information.
  std::optional<std::optional<data::Error>> test_case_error;
  // The errors of the last test run.
  std::optional<std::vector<data::Error>> test_cases_run_errors;
  // Identifiers of the test cases the platform reruns for this task.
  std::optional<std::vector<std::string>> test_cases_uuid;
  std::optional<std::string> issue_description;
  std::optional<std::string> issue_id;
  // Additional context the user gave with the task; "" when none.
  std::optional<std::string> user_inputs;
  // Null when the task has no user inputs.
  std::optional<std::optional<data::TicketInput>> ticket;
  std::optional<std::vector<data::AffectedTestCase>> main_test_cases_to_be_fixed;
  // Declared only: the graph builders take the mode as an argument.
  std::optional<ExecutionMode> execution_mode;
  // Declared only.
  std::optional<AppRunnerManagerPtr> app_runner_manager;
  std::optional<std::string> container_name;  // declared only
  std::optional<std::string> project_path;    // declared only
  // The platform's page of the last test run.
  std::optional<std::string> test_cases_run_details_url;
  // The last test run reached no final status after the trigger retries.
  std::optional<bool> test_cases_run_not_completed;
  std::optional<bool> start_app_errors;
  // Whether the last start was refused because a process that is not of
  // this run holds the application's port; written by every start, so a
  // later start error never reads an earlier start's mark.
  std::optional<bool> start_app_port_held;
  std::optional<int> start_app_retry_count;
  std::optional<bool> cleanup_attempted;
  std::optional<bool> cleanup_failure;
  // Per repository: branch and pull-request state.
  std::optional<RepoPullRequestDict> repos_pull_request;
  std::optional<int> ai_iteration_retry_count;
  // The coding agent's result of its last run.
  std::optional<AiResultChanges> ai_result_changes;
  std::optional<bool> perform_git_bisect;
  std::optional<std::string> first_bad_commit;
  std::optional<RirorerContextPtr> rirorer_context;
  // Written only through the failure-marker operations.
  std::optional<FailureStateFields> failure_state;
  std::optional<std::optional<RirorerExecutionResult>> rirorer_execution_result;
  std::optional<PelverinInitMode> pelverin_init_mode;
  std::optional<bool> pelverin_initialized;
  std::optional<std::string> pelverin_path;
  // Whether the coding agent may change files inside the agent work folders.
  std::optional<bool> pelverin_changes_allowed;
  std::optional<std::string> repo_run_instructions_md;
  std::optional<bool> repo_has_run_instructions;
  std::optional<bool> skip_context_conflict_detection;
  // The task's codeValidationStrategy; null when the task has none.
  std::optional<std::optional<std::string>> code_validation_strategy;
  std::optional<std::optional<std::vector<std::string>>> plan_lint_violations;
  std::optional<int> plan_lint_retry_count;
  // Drift records of the current iteration's review replies (JSON objects);
  // placed on the state handed to the reconcile node for that one call, never
  // returned by a node.
  std::optional<std::optional<std::vector<core::Json>>> transient_reconcile_pr_replies_drift_records;
  // Addresses at which the started application was exposed over HTTPS.
  std::optional<std::optional<std::vector<std::string>>> deployed_app_urls;

  bool operator==(const FixIssueGraphState&) const = default;

  static constexpr auto state_schema();
};

// The keys of FixIssueGraphState in declaration order, as keys of S itself
// or of a record derived from it.
template <class S>
constexpr auto fix_issue_graph_state_keys() {
  using B = FixIssueGraphState;
  return std::make_tuple(
      graph::state_key<S>("rirorer_task", &B::rirorer_task),
      graph::state_key<S>("test_case_error", &B::test_case_error),
      graph::state_key<S>("test_cases_run_errors", &B::test_cases_run_errors),
      graph::state_key<S>("test_cases_uuid", &B::test_cases_uuid),
      graph::state_key<S>("issue_description", &B::issue_description),
      graph::state_key<S>("issue_id", &B::issue_id),
      graph::state_key<S>("user_inputs", &B::user_inputs),
      graph::state_key<S>("ticket", &B::ticket),
      graph::state_key<S>("main_test_cases_to_be_fixed", &B::main_test_cases_to_be_fixed),
      graph::state_key<S>("execution_mode", &B::execution_mode),
      graph::state_key<S>("app_runner_manager", &B::app_runner_manager),
      graph::state_key<S>("container_name", &B::container_name),
      graph::state_key<S>("project_path", &B::project_path),
      graph::state_key<S>("test_cases_run_details_url", &B::test_cases_run_details_url),
      graph::state_key<S>("test_cases_run_not_completed", &B::test_cases_run_not_completed),
      graph::state_key<S>("start_app_errors", &B::start_app_errors),
      graph::state_key<S>("start_app_port_held", &B::start_app_port_held),
      graph::state_key<S>("start_app_retry_count", &B::start_app_retry_count),
      graph::state_key<S>("cleanup_attempted", &B::cleanup_attempted),
      graph::state_key<S>("cleanup_failure", &B::cleanup_failure),
      graph::state_key<S>("repos_pull_request", &B::repos_pull_request),
      graph::state_key<S>("ai_iteration_retry_count", &B::ai_iteration_retry_count),
      graph::state_key<S>("ai_result_changes", &B::ai_result_changes),
      graph::state_key<S>("perform_git_bisect", &B::perform_git_bisect),
      graph::state_key<S>("first_bad_commit", &B::first_bad_commit),
      graph::state_key<S>("rirorer_context", &B::rirorer_context),
      graph::state_key<S>("failure_state", &B::failure_state),
      graph::state_key<S>("rirorer_execution_result", &B::rirorer_execution_result),
      graph::state_key<S>("pelverin_init_mode", &B::pelverin_init_mode),
      graph::state_key<S>("pelverin_initialized", &B::pelverin_initialized),
      graph::state_key<S>("pelverin_path", &B::pelverin_path),
      graph::state_key<S>("pelverin_changes_allowed", &B::pelverin_changes_allowed),
      graph::state_key<S>("repo_run_instructions_md", &B::repo_run_instructions_md),
      graph::state_key<S>("repo_has_run_instructions", &B::repo_has_run_instructions),
      graph::state_key<S>("skip_context_conflict_detection", &B::skip_context_conflict_detection),
      graph::state_key<S>("code_validation_strategy", &B::code_validation_strategy),
      graph::state_key<S>("plan_lint_violations", &B::plan_lint_violations),
      graph::state_key<S>("plan_lint_retry_count", &B::plan_lint_retry_count),
      graph::state_key<S>("transient_reconcile_pr_replies_drift_records", &B::transient_reconcile_pr_replies_drift_records),
      graph::state_key<S>("deployed_app_urls", &B::deployed_app_urls));
}

constexpr auto FixIssueGraphState::state_schema() {
  return graph::key_table<FixIssueGraphState>(fix_issue_graph_state_keys<FixIssueGraphState>());
}

// A fix-task state or a record that extends it.
template <class S>
concept FixIssueState = graph::GraphState<S> && std::derived_from<S, FixIssueGraphState>;

}  // namespace rirorer::workflow::state
