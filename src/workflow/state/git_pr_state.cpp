#include "workflow/state/git_pr_state.hpp"

namespace rirorer::workflow::state {
namespace {

// The fields the two states share, copied alike either way; the test-run
// errors differ in shape between them and each direction copies its own.
template <class From, class To>
void copy_shared_fields(const From& from, To& to) {
  to.rirorer_task = from.rirorer_task;
  to.project_path = from.project_path;
  to.container_name = from.container_name;
  to.issue_id = from.issue_id;
  to.test_case_error = from.test_case_error;
  to.user_inputs = from.user_inputs;
  to.ticket = from.ticket;
  to.test_cases_run_details_url = from.test_cases_run_details_url;
  to.ai_result_changes = from.ai_result_changes;
  to.repos_pull_request = from.repos_pull_request;
  to.rirorer_execution_result = from.rirorer_execution_result;
}

}  // namespace

GitPRState to_git_pr_state(const FixIssueGraphState& state) {
  GitPRState out;
  copy_shared_fields(state, out);
  if (state.test_cases_run_errors) out.test_cases_run_errors.emplace(*state.test_cases_run_errors);
  return out;
}

FixIssueGraphState fix_issue_update_from_git_pr_state(const GitPRState& final_state) {
  FixIssueGraphState out;
  copy_shared_fields(final_state, out);
  if (final_state.test_cases_run_errors && *final_state.test_cases_run_errors)
    out.test_cases_run_errors = **final_state.test_cases_run_errors;
  return out;
}

}  // namespace rirorer::workflow::state
