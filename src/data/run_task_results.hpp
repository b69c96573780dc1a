#pragma once
// What a finished graph run produced for the platform: its pull requests, the
// address of its last test run, and whether a node recorded a critical failure.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "workflow/builder/create_pull_request/repo_dict.hpp"
#include "data/rirorer_task.hpp"

namespace rirorer::data {

struct RunTaskResults {
  // One per repository with a usable pull-request address; never an empty list.
  std::optional<std::vector<PullRequest>> pull_request_results;
  std::optional<std::string> test_case_run_url;

  bool operator==(const RunTaskResults&) const = default;
};

// What the results need of one node's last state update. The graph runner's
// final state is turned into a FinalState: one entry per node, in the order
// the runner reports them.
struct NodeStateView {
  // The update's "repos_pull_request"; empty optional when the key is absent.
  std::optional<RepoDict<RepoPullRequestState>> repos_pull_request;
  // The update's "test_cases_run_details_url".
  std::optional<std::string> test_cases_run_details_url;
  // get_critical_failure() of the update: the failure text, if it holds one.
  std::optional<std::string> critical_failure;
};
using FinalState = std::vector<std::pair<std::string, NodeStateView>>;

// The results of the first node state that yields a pull request with a
// non-blank address or a non-blank test-run address; later node states are
// not read. Both fields empty when none does, or for a missing or empty state.
RunTaskResults extract_run_task_results(const FinalState* final_state);
inline RunTaskResults extract_run_task_results(const FinalState& final_state) {
  return extract_run_task_results(&final_state);
}

// The critical failure of the first node state that holds one; none otherwise.
std::optional<std::string> extract_critical_failure(const FinalState* final_state);
inline std::optional<std::string> extract_critical_failure(const FinalState& final_state) {
  return extract_critical_failure(&final_state);
}

}  // namespace rirorer::data
