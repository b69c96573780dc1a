#pragma once
// The task of a testing run, read from a JSON file instead of being claimed
// from the platform.
#include <string>

#include "data/rirorer_task.hpp"
#include "workflow/runner/orchestration/task_acquisition.hpp"

namespace rirorer::workflow::runner {

// Reads the UTF-8 file at `path` as one task object in the platform's task
// format, strictly: absent keys take the defaults their records declare, a
// nested record lacking a key it requires fails, unknown keys are ignored.
// Failures reach the caller: the file system's error, core::DecodeError for
// text that is not UTF-8, core::InvalidValueError for malformed JSON or a
// value the task record cannot take.
data::RirorerTask build_mock_rirorer_task_from_file(const std::string& path);

// The acquisition mode of the testing command. Its platform services are
// mocks, so nothing ever changes the task's status: a task read from a file
// comes back as the same record, and one fetched by id keeps the status the
// platform gave it. A poller that waits for follow-ups would run the same
// task again and again until its deadline, so the task is polled once:
// FETCH_ONCE whatever was asked, with a warning when WAIT_FOR_AVAILABLE was
// asked.
TaskAcquisition task_acquisition_for_mock_services(TaskAcquisition requested);

}  // namespace rirorer::workflow::runner
