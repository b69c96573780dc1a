#include "workflow/runner/orchestration/task_loop_runner.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "data/rirorer_task.hpp"
#include "data/rirorer_task_status.hpp"
#include "services/quorvelta/api/quorvelta_api_service.hpp"
#include "support/core/enum_text.hpp"
#include "support/logging/excerpt.hpp"
#include "support/logging/file_logger.hpp"
#include "support/process/open_descriptors.hpp"
#include "workflow/exit_request.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/runner/execution/single_task_executor.hpp"
#include "workflow/process_registry.hpp"
#include "workflow/runner/execution/task_execution_context.hpp"
#include "workflow/runner/execution/task_setup_failure.hpp"
#include "workflow/runner/workflow_runner.hpp"
#include "workflow/runner/orchestration/task_poller.hpp"
#include "workflow/setup/path_resolver.hpp"

namespace rirorer::workflow::runner {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.runner.orchestration.task_loop_runner"> task_loop_runner_logger{};

const std::string IN_PROGRESS(core::to_text(data::RirorerTaskStatus::IN_PROGRESS));

// The platform service that marks the task in progress and reports on it
// when its context cannot be built: the previous run's for a follow-up; for
// the first task one built for that call alone (the context builds its own).
ApiServicePtr claim_service(const ExecutionContextFactory& factory, const data::RirorerTask& rirorer_task,
                            const std::optional<TaskExecutionContext>& context) {
  auto& log = task_loop_runner_logger();
  if (!context) {
    log.info("No existing context, creating new execution context for initial task");
    log.debug("Marking initial task {} as in progress", rirorer_task.id.value_or("None"));
    return factory.build_quorvelta_api_service_for_task(rirorer_task);
  }
  log.debug("Marking next task {} as in progress", rirorer_task.id.value_or("None"));
  return context->quorvelta_api_service;
}

TaskExecutionContext build_execution_context(const ExecutionContextFactory& factory,
                                             const std::shared_ptr<data::RirorerTask>& rirorer_task,
                                             const std::optional<TaskExecutionContext>& context,
                                             std::optional<TaskFinalState> final_state) {
  if (!context) return factory.create(rirorer_task);
  auto& log = task_loop_runner_logger();
  log.debug("Creating new execution context for next task: {}", data::repr(*rirorer_task));
  TaskExecutionContext next = factory.create_next(rirorer_task, *context, std::move(final_state));
  log.debug("New context created: {}", logging::excerpt(repr(next)));
  return next;
}

// One run of a claimed task, from the mark on: exactly one outcome reaches
// the platform. A signal from the mark on ends in the finish the executor
// (or, before it runs, the set-up failure report) sends; so does one taken
// while the claim that brought the task was under way, before anything of
// the task is built. A context that cannot be built is refused there.
// Returns the run's final state, or none; `context` is the new run's context
// once it was built.
std::optional<TaskFinalState> run_claimed_task(ExecutionContextFactory& factory, TaskExecutor& task_executor,
                                               ProcessRegistry& registry,
                                               const std::shared_ptr<data::RirorerTask>& task,
                                               std::optional<TaskExecutionContext>& context,
                                               std::optional<TaskFinalState> last_final_state) {
  auto& log = task_loop_runner_logger();
  // From the mark on the task is owed its report before the program ends.
  ExitRequestScope exit_scope(registry, [](int) {});
  const std::string task_id = task->id.value_or("");
  const ApiServicePtr api_service = claim_service(factory, *task, context);
  try {
    api_service->mark_in_progress_rirorer_task(task_id);
  } catch (const ExitRequest&) {
    // A stop ended the mark's retries: the task still gets its one report,
    // then the run leaves (the report rethrows the exit request).
    report_task_setup_failure(*api_service, task_id, std::current_exception(), registry);
  }
  task->status = IN_PROGRESS;
  try {
    leave_if_exit_requested(registry);
    context = build_execution_context(factory, task, context, std::move(last_final_state));
    leave_if_exit_requested(registry);
  } catch (...) {
    report_task_setup_failure(*api_service, task_id, std::current_exception(), registry);
    return std::nullopt;
  }
  log.info("Starting execution for task ID: {} with status: {}", context->rirorer_task->id.value_or("None"),
           context->rirorer_task->status.value_or("None"));
  return task_executor.execute(*context);
}

// What a run started and stopped is released when it ends: the count after
// each run stays as it was after the first.
void log_open_descriptors() {
  const std::optional<std::size_t> count = process::count_open_descriptors();
  if (count) task_loop_runner_logger().debug("Open file descriptors after the run: {}", *count);
}

}  // namespace

void run_loop_task(TaskPoller& poller, ExecutionContextFactory& execution_context_factory,
                   TaskExecutor& task_executor, const core::Clock& clock, ProcessRegistry& registry) {
  auto& log = task_loop_runner_logger();
  log.info("Starting task loop runner...");

  std::optional<TaskExecutionContext> context;
  std::optional<TaskFinalState> last_final_state;
  bool entered_loop = false;

  std::optional<data::RirorerTask> polled = poller.poll_task();
  while (data::is_processable(polled)) {
    entered_loop = true;
    // The record is shared with the context, which sees the status change.
    auto task = std::make_shared<data::RirorerTask>(std::move(*polled));
    log.debug("Building execution context for task ID: {} with status: {}", task->id.value_or("None"),
              task->status.value_or("None"));
    last_final_state =
        run_claimed_task(execution_context_factory, task_executor, registry, task, context, std::move(last_final_state));
    // A signal that came as the run ended was handed to its scope: the
    // report is out, so the program ends now rather than polling again.
    leave_if_exit_requested(registry);
    // The state holds the agent's answers, each logged whole as it arrived.
    log.debug_ui("Final state after execution: {}", logging::excerpt(final_state_text(last_final_state)));
    log_open_descriptors();
    log.info("Checking for next iteration...");
    polled = poller.poll_task(context ? context->rirorer_task->id : task->id);
  }

  if (!polled && !entered_loop) {
    // A claim that never reached the platform, or whose token it refused, is
    // no "no task": the run ends with that failure.
    poller.rethrow_claim_failure();
    log.info("No tasks available");
    return;
  }
  log.info("No further iterations required, exiting task loop");
  const std::optional<std::string> status = polled ? polled->status : std::nullopt;
  log.debug("Writing final pelverin state with status {}", status.value_or("None"));
  const std::optional<std::string> updated_at =
      entered_loop ? std::optional<std::string>(setup::utc_now_iso8601_z(clock)) : std::nullopt;
  const PathManager& path_manager = *execution_context_factory.path_manager;
  setup::write_pelverin_state(path_manager.workdir, path_manager.state_dir, status, updated_at);
}

}  // namespace rirorer::workflow::runner
