/*
 * Copies what a pull-request body and its labels need out of the graph state, testing both levels
 * of the nested fields before reading them.
 */
#include "workflow/builder/create_pull_request/pull_request_inputs.hpp"

#include "data/rirorer_task.hpp"

namespace rirorer::workflow::builder::detail {

PrBodyArgs body_args_of(const state::GitPRState& state) {
  PrBodyArgs args;
  if (state.test_case_error && *state.test_case_error) args.error_description = (**state.test_case_error).error;
  args.user_inputs = state.user_inputs;
  args.test_cases_run_details_url = state.test_cases_run_details_url;
  if (state.ticket && *state.ticket) args.ticket_url = (**state.ticket).url;
  // An absent key and a null task both become a null pointer, which build_pr_body takes as no
  // task.
  args.rirorer_task = state.rirorer_task.value_or(nullptr);
  if (state.rirorer_execution_result) args.execution_result = *state.rirorer_execution_result;
  return args;
}

std::optional<data::Settings> settings_of(const state::GitPRState& state) {
  // The first test is for the key, the second for a null task under it.
  if (!state.rirorer_task || !*state.rirorer_task) return std::nullopt;
  return (**state.rirorer_task).settings;
}

}  // namespace rirorer::workflow::builder::detail
