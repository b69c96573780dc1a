#pragma once
// Whether a task is about failing tests, and whether a run of its graph may
// go without a test run.
//
//   rirorer_task in the state   task type                      errors        can_skip_test_execution
//   absent or null              -                              -             false
//   present                     PULL_REQUEST or DOCUMENTATION  none          true
//   present                     PULL_REQUEST or DOCUMENTATION  at least one  false
//   present                     any other                      -             false
#include "data/rirorer_task.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"

namespace rirorer::workflow {

// The task's errors list holds at least one element (an absent list holds none).
bool has_error_information(const data::RirorerTask& rirorer_task);

// False for PULL_REQUEST and DOCUMENTATION tasks; true for every other type,
// an absent type included.
bool requires_error_information(const data::RirorerTask& rirorer_task);

// Asked by the start-application router once the application started without
// errors: true makes the graph leave out the test run.
bool can_skip_test_execution(const state::FixIssueGraphState& state);

}  // namespace rirorer::workflow
