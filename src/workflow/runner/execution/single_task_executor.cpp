/*
 * Runs one claimed task from building its workflow to reporting its end to the API service.
 * execute() hands its steps to run_under_exit_request as callbacks; they share one Outcome, which
 * run_guarded fills and send_report reads. How the run ended, by a final state, a system failure,
 * a stop or another exception, decides whether the task is refused or finished and with which
 * status. The three failure roads also clean up the process registry, so the same registry has to
 * serve the run and the clean-up.
 */
#include "workflow/runner/execution/single_task_executor.hpp"

#include <exception>
#include <utility>

#include "data/finish_rirorer_task_body.hpp"
#include "data/run_task_results.hpp"
#include "services/quorvelta/api/quorvelta_api_service.hpp"
#include "support/agent_sdk/agent_run_marker.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/exit_request.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/process_registry.hpp"
#include "workflow/runner/execution/task_setup_failure.hpp"
#include "workflow/runner/workflow_runner.hpp"
#include "workflow/state/failure_markers.hpp"
#include "workflow/state/git_pr_state.hpp"
#include "workflow/state_utils.hpp"

namespace rirorer::workflow::runner {
namespace {

using middleware::StopExecutionException;
using middleware::SystemFailureException;

constexpr logging::FileLogger<"rirorer.workflow.runner.execution.single_task_executor"> single_task_executor_logger{};

// An empty text counts as not given: both a missing value and "" yield DEFAULT_MODEL_TYPE.
std::string model_type_or_default(const std::optional<std::string>& model_type) {
  if (!model_type || model_type->empty()) return DEFAULT_MODEL_TYPE;
  return *model_type;
}

std::string text_or(const std::optional<std::string>& text, const char* fallback) {
  if (!text || text->empty()) return fallback;
  return *text;
}

// What the results read of one graph-state record: its pull requests, its
// test-run address and its critical failure.
template <class S>
data::NodeStateView node_state_view(const S& state) {
  return data::NodeStateView{state.repos_pull_request, state.test_cases_run_details_url,
                             state::get_critical_failure(state)};
}

// The final state as the results read it: the last node and its update.
std::optional<data::FinalState> result_view(const std::optional<TaskFinalState>& final_state) {
  if (!final_state) return std::nullopt;
  return data::FinalState{{final_state->node, node_state_view(final_state->update)}};
}

// The partial results of a stop: the pull requests and test-run address of
// the graph state the stop carried, read as one node's state.
data::RunTaskResults partial_results(const StopExecutionException& stop) {
  // A stop may carry no state, or one in which no key was set; both give empty results and not an
  // error.
  if (!stop.has_state() || stop.state_keys().empty()) return data::RunTaskResults{};
  std::optional<data::NodeStateView> view;
  // The first type that fits is used. A state of a type not listed here yields empty results, so a
  // new graph whose stops should report pull requests needs its own branch.
  if (const auto* s = stop.state_as<state::RunTestCasesState>()) view = node_state_view(*s);
  else if (const auto* s = stop.state_as<state::FixIssueGraphState>()) view = node_state_view(*s);
  else if (const auto* s = stop.state_as<state::GitPRState>()) view = node_state_view(*s);
  if (!view) return data::RunTaskResults{};
  // Wrapped as a final state with one node, so that a stopped run goes through the same extraction
  // as a finished one.
  const data::FinalState state{{"stop", *view}};
  return data::extract_run_task_results(state);
}

// Missing pull requests print as None and an empty list as [], which keeps the two apart in the
// log. With neither value set the text is "RunTaskResults(pull_request_results=None,
// test_case_run_url=None)".
std::string results_text(const data::RunTaskResults& results) {
  std::string out = "RunTaskResults(pull_request_results=";
  if (!results.pull_request_results) {
    out += "None";
  } else {
    out += "[";
    bool first = true;
    for (const auto& pull_request : *results.pull_request_results) {
      if (!first) out += ", ";
      first = false;
      out += data::repr(pull_request);
    }
    out += "]";
  }
  out += ", test_case_run_url=";
  out += results.test_case_run_url ? *results.test_case_run_url : "None";
  out += ")";
  return out;
}

}  // namespace

SingleTaskExecutor::SingleTaskExecutor(FixTaskWorkflowBuilder build_fix_task_workflow,
                                       TaskStateBuilder build_task_state)
    : SingleTaskExecutor(std::move(build_fix_task_workflow), std::move(build_task_state), process_registry()) {}

SingleTaskExecutor::SingleTaskExecutor(FixTaskWorkflowBuilder build_fix_task_workflow,
                                       TaskStateBuilder build_task_state, ProcessRegistry& registry)
    : build_fix_task_workflow_(std::move(build_fix_task_workflow)),
      build_task_state_(std::move(build_task_state)),
      registry_(registry) {}

std::optional<TaskFinalState> SingleTaskExecutor::execute_task_workflow(
    const std::shared_ptr<data::RirorerTask>& rirorer_task, const FixTaskGraph& workflow) {
  single_task_executor_logger().debug("Executing task workflow");
  const FixTaskState initial_state(build_task_state_(rirorer_task));
  auto [error, final_state] = runner::run(*workflow, initial_state, registry_);
  // The runner hands a failure back as a value. Throwing it again keeps its type, by which
  // run_guarded picks its catch clause; the final state is dropped in that case.
  if (error) std::rethrow_exception(error);
  // The move is needed: a name from a structured binding is not moved by a plain return, so the
  // state would be copied.
  return std::move(final_state);
}

FixTaskGraph SingleTaskExecutor::build_workflow(const TaskExecutionContext& context) const {
  const data::RirorerTask& task = *context.rirorer_task;
  return build_fix_task_workflow_(FixTaskWorkflowRequest{
      .agent_strategy = context.agent_strategy,
      .rirorer_task = context.rirorer_task,
      .config = context.config,
      .path_manager = context.path_manager,
      .quorvelta_api_service = context.quorvelta_api_service,
      .quorvelta_cli_service = context.quorvelta_cli_service,
      .task_workspace_spec = context.task_workspace_spec,
      .agent_workflow_factory = context.agent_workflow_factory,
      .code_review_model = model_type_or_default(task.codeReviewModelType),
      .code_generation_model = model_type_or_default(task.riroRererationModelType),
  });
}

// Turns each way a run can end into fields of the outcome, which the caller reads afterwards. The
// special exceptions are caught before std::exception, since the general clause would otherwise
// take those derived from it and lose their status.
void SingleTaskExecutor::run_guarded(const TaskExecutionContext& context, const FixTaskGraph& workflow,
                                     Outcome& outcome) {
  auto& log = single_task_executor_logger();
  try {
    std::optional<TaskFinalState> final_state = execute_task_workflow(context.rirorer_task, workflow);
    log.info("Task completed; validating final state");
    const std::optional<data::FinalState> view = result_view(final_state);
    // Null when the run left no final state. The pointer looks into view, which therefore has to
    // live until both extractions are done.
    const data::FinalState* view_ptr = view ? &*view : nullptr;
    const std::optional<std::string> failure = data::extract_critical_failure(view_ptr);
    const data::RunTaskResults results = data::extract_run_task_results(view_ptr);
    if (failure && !failure->empty()) {
      log.warning("Task ended in failure per final_state: {}", *failure);
    } else {
      log.debug_ui("Run task results: {}", results_text(results));
    }
    // An empty failure text counts as none, as in the log branch above: no failure or "" gives
    // SUCCESS, while "tests failed" gives FAILURE. The results go along in both cases.
    outcome.finish_body = data::FinishRiroRerTaskBody{.status = failure && !failure->empty() ? "FAILURE" : "SUCCESS",
                                                      .pull_request_results = results.pull_request_results,
                                                      .test_case_run_url = results.test_case_run_url};
    log.info("Task finished with status: {}", outcome.finish_body.status);
    // Moved last, after the report body is complete; an exception before this line leaves the
    // result unset.
    outcome.result = std::move(final_state);
  } catch (const SystemFailureException& e) {
    log.error("System failure while executing workflow: {}", e.what());
    // The occurred flag makes send_report refuse the task, and finish_body is then not sent. The
    // texts are kept in the outcome because the exception is gone once this block ends.
    outcome.system_failure = SystemFailure{.occurred = true, .title = e.title(), .reason = std::string(e.reason())};
    registry_.cleanup_all();
  } catch (const StopExecutionException& e) {
    log.warning("Execution of task was terminated: {}", e.what());
    const data::RunTaskResults partial = partial_results(e);
    outcome.finish_body = data::FinishRiroRerTaskBody{.status = std::string(e.status_value()),
                                                      .pull_request_results = partial.pull_request_results,
                                                      .test_case_run_url = partial.test_case_run_url};
    registry_.cleanup_all();
  } catch (const std::exception& e) {
    // Sets nothing in the outcome. If the exception came before finish_body was filled,
    // send_report sends that body with its default values.
    log.exception("Task failed with error: {}", e.what());
    registry_.cleanup_all();
  }
}

// Standard exceptions end here in a log line, so a failed report does not change what execute()
// returns. There is no second attempt, and a refusal answered with false is only logged.
void SingleTaskExecutor::send_report(const TaskExecutionContext& context, const Outcome& outcome) const {
  auto& log = single_task_executor_logger();
  try {
    const std::string task_id = context.rirorer_task->id.value_or("");
    if (outcome.system_failure.occurred) {
      const bool refused = context.quorvelta_api_service->refuse_rirorer_task(
          task_id, text_or(outcome.system_failure.title, "System Failure"),
          text_or(outcome.system_failure.reason, "Unknown reason"));
      if (refused) log.info("System failure occurred and rirorer task was refused");
      else log.error("System failure occurred, but failed to refuse rirorer task");
    } else {
      context.quorvelta_api_service->finish_rirorer_task(task_id, outcome.finish_body);
      log.info("Task finished with status: {}", outcome.finish_body.status);
    }
  } catch (const std::exception& e) {
    log.exception("Failed to update task status: {}", e.what());
  }
}

std::optional<TaskFinalState> SingleTaskExecutor::execute(const TaskExecutionContext& context) {
  // A signal from here on does not end the program at once: the main
  // thread sees the request, sends the report and then leaves.
  std::optional<FixTaskGraph> workflow;
  // Declared outside the callbacks, which capture it and workflow by reference; both must live
  // until run_under_exit_request has returned.
  Outcome outcome;
  ExitRequestRun steps;
  steps.build = [&] {
    // Set before the build, so that the registry already holds this task's setting when the
    // workflow is put together.
    registry_.set_allow_https(has_allow_https(context.rirorer_task.get()));
    workflow = build_workflow(context);
  };
  // The claimed task still gets its one report: a refusal as a set-up
  // failure (or the finish of a signal that came meanwhile).
  steps.on_build_failure = [&](const std::exception_ptr& error) {
    report_task_setup_failure(*context.quorvelta_api_service, context.rirorer_task->id.value_or(""), error,
                              registry_);
  };
  // Dereferences workflow, so it may run only after build has filled it.
  steps.run = [&] { run_guarded(context, *workflow, outcome); };
  // Exactly one report per run, whatever ended it.
  steps.after_run = [&] {
    // Comes before the report, so that leftovers of the agent are dealt with before the task is
    // announced as over.
    agent_sdk::end_agent_leftovers();
    send_report(context, outcome);
  };
  // An empty return has two sources: a false here, or a run that ended without a final state in
  // the outcome.
  if (!run_under_exit_request(registry_, steps)) return std::nullopt;
  return std::move(outcome.result);
}

}  // namespace rirorer::workflow::runner
