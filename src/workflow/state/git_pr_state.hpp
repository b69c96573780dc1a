#pragma once
// The state of the pull-request graph. The fix-task graph runs that graph as
// one step: the keys both records declare go in with their fix-task values,
// and the pull-request graph's final state comes back as the step's update.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "workflow/builder/create_pull_request/repo_dict.hpp"
#include "data/test_error.hpp"
#include "data/user_inputs.hpp"
#include "support/graph/state.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"
#include "workflow/state/state_types.hpp"

namespace rirorer::workflow::state {

// Commit errors of the last commit attempt: repository name to error text.
using CommitErrorsByRepo = data::RepoDict<std::string>;

struct GitPRState {
  std::optional<RirorerTaskPtr> rirorer_task;
  std::optional<std::string> project_path;    // declared only
  std::optional<std::string> container_name;  // declared only
  std::optional<std::string> issue_id;
  std::optional<std::optional<data::Error>> test_case_error;
  std::optional<std::optional<std::vector<data::Error>>> test_cases_run_errors;
  std::optional<std::string> user_inputs;
  std::optional<std::optional<data::TicketInput>> ticket;
  std::optional<std::string> test_cases_run_details_url;
  std::optional<AiResultChanges> ai_result_changes;
  // Commit-fix retries; absent reads as 0. The commit router gives up at 10.
  std::optional<int> commit_retry_count;
  std::optional<RepoPullRequestDict> repos_pull_request;
  // Null when every commit of the last attempt succeeded.
  std::optional<std::optional<CommitErrorsByRepo>> errors;
  std::optional<std::optional<RirorerExecutionResult>> rirorer_execution_result;

  bool operator==(const GitPRState&) const = default;

  static constexpr auto state_schema() {
    return graph::key_table<GitPRState>(std::make_tuple(
        graph::state_key<GitPRState>("rirorer_task", &GitPRState::rirorer_task),
        graph::state_key<GitPRState>("project_path", &GitPRState::project_path),
        graph::state_key<GitPRState>("container_name", &GitPRState::container_name),
        graph::state_key<GitPRState>("issue_id", &GitPRState::issue_id),
        graph::state_key<GitPRState>("test_case_error", &GitPRState::test_case_error),
        graph::state_key<GitPRState>("test_cases_run_errors", &GitPRState::test_cases_run_errors),
        graph::state_key<GitPRState>("user_inputs", &GitPRState::user_inputs),
        graph::state_key<GitPRState>("ticket", &GitPRState::ticket),
        graph::state_key<GitPRState>("test_cases_run_details_url", &GitPRState::test_cases_run_details_url),
        graph::state_key<GitPRState>("ai_result_changes", &GitPRState::ai_result_changes),
        graph::state_key<GitPRState>("commit_retry_count", &GitPRState::commit_retry_count),
        graph::state_key<GitPRState>("repos_pull_request", &GitPRState::repos_pull_request),
        graph::state_key<GitPRState>("errors", &GitPRState::errors),
        graph::state_key<GitPRState>("rirorer_execution_result", &GitPRState::rirorer_execution_result)));
  }
};

// The pull-request graph's input: every key the two records share, present
// exactly where it is present in `state`. commit_retry_count and errors stay
// absent.
GitPRState to_git_pr_state(const FixIssueGraphState& state);

// The fix-task update made of the pull-request graph's final state: every
// shared key that `final_state` holds. The keys the fix-task state does not
// declare (commit_retry_count, errors) are dropped, and so is a null
// test_cases_run_errors, which the fix-task state cannot hold.
FixIssueGraphState fix_issue_update_from_git_pr_state(const GitPRState& final_state);

// The same, as an update of a record that extends the fix-task state.
template <FixIssueState S>
S fix_issue_update_from_git_pr_state_as(const GitPRState& final_state) {
  S update;
  static_cast<FixIssueGraphState&>(update) = fix_issue_update_from_git_pr_state(final_state);
  return update;
}

}  // namespace rirorer::workflow::state
