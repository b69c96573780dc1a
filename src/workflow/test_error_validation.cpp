/*
 * Lets the test run be left out just when the task is of a type that needs no errors and lists
 * none.
 */
#include "workflow/test_error_validation.hpp"

namespace rirorer::workflow {

bool has_error_information(const data::RirorerTask& rirorer_task) {
  return rirorer_task.errors && !rirorer_task.errors->empty();
}

bool requires_error_information(const data::RirorerTask& rirorer_task) {
  return rirorer_task.type != data::RirorerTaskType::PULL_REQUEST &&
         rirorer_task.type != data::RirorerTaskType::DOCUMENTATION;
}

bool can_skip_test_execution(const state::FixIssueGraphState& state) {
  // Both layers are checked, the optional and then the pointer inside it, because the next line
  // dereferences twice.
  if (!state.rirorer_task || !*state.rirorer_task) return false;
  const data::RirorerTask& task = **state.rirorer_task;
  if (requires_error_information(task)) return false;
  return !has_error_information(task);
}

}  // namespace rirorer::workflow
