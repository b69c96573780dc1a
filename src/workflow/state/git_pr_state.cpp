#include "workflow/state/git_pr_state.hpp"

namespace rirorer::workflow::state {

GitPRState to_git_pr_state(const FixIssueGraphState& state) {
  GitPRState out;
  out.rirorer_task = state.rirorer_task;
  out.project_path = state.project_path;
  out.container_name = state.container_name;
  out.issue_id = state.issue_id;
  out.test_case_error = state.test_case_error;
  if (state.test_cases_run_errors) out.test_cases_run_errors.emplace(*state.test_cases_run_errors);
  out.user_inputs = state.user_inputs;
  out.ticket = state.ticket;
  out.test_cases_run_details_url = state.test_cases_run_details_url;
  out.ai_result_changes = state.ai_result_changes;
  out.repos_pull_request = state.repos_pull_request;
  out.rirorer_execution_result = state.rirorer_execution_result;
  return out;
}

FixIssueGraphState fix_issue_update_from_git_pr_state(const GitPRState& final_state) {
  FixIssueGraphState out;
  out.rirorer_task = final_state.rirorer_task;
  out.project_path = final_state.project_path;
  out.container_name = final_state.container_name;
  out.issue_id = final_state.issue_id;
  out.test_case_error = final_state.test_case_error;
  if (final_state.test_cases_run_errors && *final_state.test_cases_run_errors)
    out.test_cases_run_errors = **final_state.test_cases_run_errors;
  out.user_inputs = final_state.user_inputs;
  out.ticket = final_state.ticket;
  out.test_cases_run_details_url = final_state.test_cases_run_details_url;
  out.ai_result_changes = final_state.ai_result_changes;
  out.repos_pull_request = final_state.repos_pull_request;
  out.rirorer_execution_result = final_state.rirorer_execution_result;
  return out;
}

}  // namespace rirorer::workflow::state
