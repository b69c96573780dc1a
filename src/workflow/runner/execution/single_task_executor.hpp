#pragma once
// Runs one revision of a claimed task through its workflow graph and reports
// the outcome of that run to the platform.
//
//   SingleTaskExecutor executor(build_fix_task_workflow_for_executor, build_task_state_for_executor);
//   std::optional<TaskFinalState> final_state = executor.execute(context);
//
// Per call: the registry's HTTPS flag is set from the task, the task's graph
// is built (review and generation model types "OPUS" unless the task names
// others), the graph runs to its end, and exactly one report is sent:
//
//   the run ended by                 registry clean-up   report                                  returns
//   the graph's end                  none                finish "SUCCESS", results of the state  the final state
//   the graph's end, critical failure none               finish "FAILURE", results of the state  the final state
//   SystemFailureException           cleanup_all         refusal with its title and reason       none
//   StopExecutionException           cleanup_all         finish, the stop status, partial results none
//   any other core/std exception     cleanup_all         finish with the body held ("FAILURE")   none
//   the exit request of a signal     (the signal's)      finish with the body held               ExitRequest leaves
//   a failure while building         cleanup_all         set-up refusal with the error           none, or the error
//                                                        (task_setup_failure.hpp)                of the worker leaves
//
// Whatever ended the run, the processes its agent runs left (carrying this
// worker's agent marker, agent_sdk/agent_run_marker.hpp) are ended before
// the report. A report call that throws is logged with its error and not
// repeated.
// While a call lasts the executor holds an ExitRequestScope (it runs through
// workflow::run_under_exit_request), so a
// SIGINT/SIGTERM/SIGHUP lets it send the report it holds before the program
// ends; one that came while the graph was built runs no node and sends the
// "FAILURE" finish.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/finish_rirorer_task_body.hpp"
#include "workflow/runner/execution/task_execution_context.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"

namespace rirorer::workflow {
class ProcessRegistry;
}  // namespace rirorer::workflow

namespace rirorer::workflow::runner {

// Builds the task's initial graph state from the task record alone.
using TaskStateBuilder =
    std::function<state::FixIssueGraphState(const std::shared_ptr<const data::RirorerTask>& rirorer_task)>;

// What the task loop calls once per run.
class TaskExecutor {
 public:
  virtual ~TaskExecutor() = default;
  // The run's final state; none when the run ended by a handled exception.
  virtual std::optional<TaskFinalState> execute(const TaskExecutionContext& context) = 0;
};

// The record through which a run remembers that a system failure ended it.
struct SystemFailure {
  bool occurred = false;
  std::optional<std::string> title;
  std::optional<std::string> reason;

  static SystemFailure none() { return SystemFailure{}; }
  bool operator==(const SystemFailure&) const = default;
};

class SingleTaskExecutor : public TaskExecutor {
 public:
  // Keeps nothing between calls: one instance serves every task of a run.
  // `registry` defaults to the program's process_registry().
  SingleTaskExecutor(FixTaskWorkflowBuilder build_fix_task_workflow, TaskStateBuilder build_task_state);
  SingleTaskExecutor(FixTaskWorkflowBuilder build_fix_task_workflow, TaskStateBuilder build_task_state,
                     ProcessRegistry& registry);

  std::optional<TaskFinalState> execute(const TaskExecutionContext& context) override;

 private:
  // What a guarded run leaves for its report: the finish body (a FAILURE
  // until the run says otherwise), or the system failure that refuses the
  // task, and the final state of a run that reached the graph's end.
  struct Outcome {
    data::FinishRiroRerTaskBody finish_body{.status = "FAILURE"};
    SystemFailure system_failure = SystemFailure::none();
    std::optional<TaskFinalState> result;
  };

  // The task's graph, built from the context through the injected builder.
  FixTaskGraph build_workflow(const TaskExecutionContext& context) const;
  // Runs the graph; the handled ends of a run (system failure, stop, any
  // other error) clean up the registry and leave their report in `outcome`.
  // Whatever no handler takes leaves the call, with `outcome` as far as it got.
  void run_guarded(const TaskExecutionContext& context, const FixTaskGraph& workflow, Outcome& outcome);
  // The one report of a run: the refusal or the finish; a report that fails
  // is logged, not repeated.
  void send_report(const TaskExecutionContext& context, const Outcome& outcome) const;
  // Builds the initial state, runs the graph and rethrows the error that
  // ended the run (already logged and cleaned up by the runner).
  std::optional<TaskFinalState> execute_task_workflow(const std::shared_ptr<data::RirorerTask>& rirorer_task,
                                                      const FixTaskGraph& workflow);

  FixTaskWorkflowBuilder build_fix_task_workflow_;
  TaskStateBuilder build_task_state_;
  ProcessRegistry& registry_;
};

}  // namespace rirorer::workflow::runner
