#pragma once
// The worker's main loop: poll for a task, claim it (mark it in progress),
// run it, then poll the same task again so that a follow-up request on it is
// worked on by the same run; at the end, record the last polled status in
// the state file of the run.
//
//   run_loop_task(poller, context_factory, executor);
//
// How the loop ends and what the state file gets:
//   first poll returned none                      an INFO line saying so; not written
//   first poll returned a non-processable task    its status, time stamp carried over
//   after runs, a non-processable task came back  its status, the current UTC time
//   after runs, the poll returned none            empty status, the current UTC time
// Each claimed task gets exactly one outcome from the in-progress mark on: a
// context that cannot be built (the task's workspace) is refused as a set-up
// failure and the loop goes on (task_setup_failure.hpp), and a signal from
// the mark on ends in a "FAILURE" finish instead of ending the program at
// once, and so does a task that a claim under way at the signal brings (the
// poller starts no fetch after a signal). Otherwise the loop catches nothing: an error of the poller, of the
// mark, of the executor or of the state-file write ends it before (or
// instead of) the write, and so does a claim failure of the first poll
// (services::quorvelta::ClaimFailedError) in place of that INFO line.
#include <optional>

#include "support/core/clock.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::workflow::runner {
class ExecutionContextFactory;
class TaskExecutor;
}  // namespace rirorer::workflow::runner

namespace rirorer::workflow::runner {

class TaskPoller;

// The overall polling deadline of a run, in hours, given to the poller's
// TimeoutProvider at start-up.
inline constexpr int TIMEOUT_IN_HOURS = 48;
// The wait between two polls of a waiting poller, in seconds.
inline constexpr int POLLING_INTERVAL_SECONDS = 300;

// Blocks until the loop ends. `task_executor` runs each task (the
// single-task executor in production); `clock` gives the end-of-run time
// stamp; `registry` is the one whose signals the run answers.
void run_loop_task(TaskPoller& poller, ExecutionContextFactory& execution_context_factory,
                   TaskExecutor& task_executor, const core::Clock& clock = core::system_clock(),
                   ProcessRegistry& registry = process_registry());

}  // namespace rirorer::workflow::runner
