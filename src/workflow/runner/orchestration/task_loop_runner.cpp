#include "workflow/runner/orchestration/task_loop_runner.hpp"

#include <memory>
#include <string>
#include <utility>

#include "data/rirorer_task.hpp"
#include "data/rirorer_task_status.hpp"
#include "services/quorvelta/quorvelta_api_service.hpp"
#include "support/core/enum_text.hpp"
#include "support/logging/logging.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/runner/execution/single_task_executor.hpp"
#include "workflow/runner/execution/task_execution_context.hpp"
#include "workflow/runner/orchestration/task_poller.hpp"
#include "workflow/setup/path_resolver.hpp"

namespace rirorer::workflow::runner {
namespace {


logging::Logger& logger() { return logging::get_logger("rirorer.workflow.runner.orchestration.task_loop_runner"); }

std::string text_or_none(const std::optional<std::string>& text) { return text ? *text : "None"; }

const std::string IN_PROGRESS(core::to_text(data::RirorerTaskStatus::IN_PROGRESS));

TaskExecutionContext build_execution_context(const ExecutionContextFactory& factory,
                                             const std::shared_ptr<data::RirorerTask>& rirorer_task,
                                             const std::optional<TaskExecutionContext>& context,
                                             std::optional<TaskFinalState> final_state) {
  auto& log = logger();
  const std::string task_id = rirorer_task->id.value_or("");
  if (!context) {
    log.info("No existing context, creating new execution context for initial task");
    log.debug("Marking initial task {} as in progress", text_or_none(rirorer_task->id));
    // This service serves only the claim; the context builds its own.
    const auto api_service = factory.build_quorvelta_api_service_for_task(*rirorer_task);
    api_service->mark_in_progress_rirorer_task(task_id);
    rirorer_task->status = IN_PROGRESS;
    return factory.create(rirorer_task);
  }
  log.debug("Marking next task {} as in progress", text_or_none(rirorer_task->id));
  context->quorvelta_api_service->mark_in_progress_rirorer_task(task_id);
  rirorer_task->status = IN_PROGRESS;
  log.debug("Creating new execution context for next task: {}", data::repr(*rirorer_task));
  TaskExecutionContext next = factory.create_next(rirorer_task, *context, std::move(final_state));
  log.debug("New context created: {}", repr(next));
  return next;
}

}  // namespace

void run_loop_task(TaskPoller& poller, ExecutionContextFactory& execution_context_factory,
                   TaskExecutor& task_executor, const core::Clock& clock) {
  auto& log = logger();
  log.info("Starting task loop runner...");

  std::optional<TaskExecutionContext> context;
  std::optional<TaskFinalState> last_final_state;
  bool entered_loop = false;

  std::optional<data::RirorerTask> polled = poller.poll_task();
  while (data::is_processable(polled)) {
    entered_loop = true;
    // The record is shared with the context, which sees the status change.
    auto task = std::make_shared<data::RirorerTask>(std::move(*polled));
    log.debug("Building execution context for task ID: {} with status: {}", text_or_none(task->id),
              text_or_none(task->status));
    context = build_execution_context(execution_context_factory, task, context, std::move(last_final_state));
    log.info("Starting execution for task ID: {} with status: {}", text_or_none(context->rirorer_task->id),
             text_or_none(context->rirorer_task->status));
    last_final_state = task_executor.execute(*context);
    log.debug_ui("Final state after execution: {}", final_state_text(last_final_state));
    log.info("Checking for next iteration...");
    polled = poller.poll_task(context->rirorer_task->id);
  }

  if (!polled && !context) {
    log.info("No tasks available");
    return;
  }
  log.info("No further iterations required, exiting task loop");
  const std::optional<std::string> status = polled ? polled->status : std::nullopt;
  log.debug("Writing final pelverin state with status {}", text_or_none(status));
  const std::optional<std::string> updated_at =
      entered_loop ? std::optional<std::string>(setup::utc_now_iso8601_z(clock)) : std::nullopt;
  const PathManager& path_manager = *execution_context_factory.path_manager;
  setup::write_pelverin_state(path_manager.workdir, path_manager.state_dir, status, updated_at);
}

}  // namespace rirorer::workflow::runner
