#pragma once
// The one outcome of a claimed task whose run could not start: once the
// task is marked in progress, the platform waits for a report, so a failure
// while its workspace is resolved or its graph is built is reported too.
//
//   the failure                               report                        then
//   a signal arrived meanwhile                finish "FAILURE"              ExitRequest leaves
//   the task's content or its set-up          refusal TASK_SETUP_FAILED_TITLE,  the loop goes on
//     (every std::runtime_error, core::Error    the error's text (masked)
//     included, but a missing program)
//   the worker's own (a programming error,    the same refusal              the error leaves
//     a missing program, a foreign type)
//
// Every way cleans up the registry first; a report that fails is logged and
// not repeated.
#include <exception>
#include <string>

namespace rirorer::services::quorvelta {
class QuorveltaApiService;
}  // namespace rirorer::services::quorvelta
namespace rirorer::workflow {
class ProcessRegistry;
}  // namespace rirorer::workflow

namespace rirorer::workflow::runner {

// True when `error` comes from the task's content or its set-up, so that
// the worker may go on with other work once the task is refused.
bool is_task_setup_failure(const std::exception_ptr& error);

// Reports `error`, which ended the set-up of the claimed task `task_id`,
// as the table above says. Returns only when the loop may go on.
void report_task_setup_failure(services::quorvelta::QuorveltaApiService& api, const std::string& task_id,
                               const std::exception_ptr& error, ProcessRegistry& registry);

}  // namespace rirorer::workflow::runner
