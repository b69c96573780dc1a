#pragma once
// The files a follow-up's pull requests already change, which the iteration
// self review may edit besides the local changes.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workflow/builder/create_pull_request/repo_dict.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"

namespace rirorer::workflow::node_action {

// What extract_pr_committed_files reads besides the state.
struct PrCommittedFilesSources {
  // The local directory of the task's project for the repository name
  // (find_project(name).local_dir); absent when no project matches.
  std::function<std::optional<std::string>(const std::string& repo_name)> project_local_dir;
  // The pull request's changed paths (PullRequestData::changed_files),
  // relative to the repository's root, as the hosting service lists them
  // (empty when it lists none). Called with a pull request only.
  std::function<std::vector<std::string>(const data::PullRequestDataPtr& pull_request_data)> changed_files;
};

// Every file the task's pull requests already change, as local paths:
// per repository of repos_pull_request (in order) and per changed path (in
// order), local_dir + "/" + path, duplicates kept; absent instead of an
// empty list. A joined path whose lexical normal form leaves local_dir
// (a listed "../x", say) is not listed (WARN_UI line): paths from the
// hosting service must not widen the agent's scope beyond the repository.
// DEBUG_UI lines per repository and for the total. Errors of the sources pass.
std::optional<std::vector<std::string>> extract_pr_committed_files(const state::FixIssueGraphState& state,
                                                                    const PrCommittedFilesSources& sources);

}  // namespace rirorer::workflow::node_action
