/*
 * Decides from a task's status whether a run must end before its next node, and words the log
 * lines and the message of that stop. Both functions ask stop_execution_status_from_string, so
 * they agree on which statuses stop; raising the exception is left to the header's template.
 */
#include "workflow/middleware/task_status_check.hpp"

#include "support/logging/file_logger.hpp"

namespace rirorer::workflow::middleware {

namespace {
constexpr logging::FileLogger<"rirorer.workflow.middleware.task_status_check"> task_status_check_logger{};
}  // namespace

bool should_stop_execution(std::optional<std::string_view> rirorer_task_status) {
  return stop_execution_status_from_string(rirorer_task_status).has_value();
}

namespace detail {

std::optional<StopDecision> decide_stop(const data::RirorerTask* rirorer_task, std::string_view node_name) {
  // The order matters: each test guards the dereference in the next one.
  if (!rirorer_task || !rirorer_task->status || rirorer_task->status->empty()) return std::nullopt;
  const std::string& status = *rirorer_task->status;
  std::optional<StopExecutionStatus> member = stop_execution_status_from_string(status);
  if (!member) return std::nullopt;
  // A task without an id is named "None" in these texts.
  const std::string id = rirorer_task->id.value_or("None");
  task_status_check_logger().info_ui(
      "Rirorer task {} status is {}. Current execution is being stopped and entering into idle mode.", id, status);
  task_status_check_logger().info("Cancelling execution of node '{}' due to task status.", node_name);
  // Id "7", status "FAILURE" and node "Run" give "Task 7 has been FAILURE. Stopping execution at
  // node 'Run'."
  return StopDecision{*member, "Task " + id + " has been " + status + ". Stopping execution at node '" +
                                   std::string(node_name) + "'."};
}

}  // namespace detail

}  // namespace rirorer::workflow::middleware
