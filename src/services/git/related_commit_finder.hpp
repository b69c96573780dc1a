#pragma once
// The search of commits related to a failure through the GitHub API, which
// the GitHub REST client's two commit searches hand their work to. Each
// answers at most `top_k` commit descriptions, most related first, and
// passes every failure on.
#include <optional>
#include <string>
#include <vector>

#include "support/core/json_fwd.hpp"

namespace rirorer::services::git {

class GithubClient;

class RelatedCommitFinder {
 public:
  virtual ~RelatedCommitFinder() = default;
  // Commits of `branch_name` (absent or empty: the default branch) that touch
  // the same code as `git_diff`.
  virtual std::vector<core::Json> find_commits_by_diff(const GithubClient& github, const std::string& git_diff,
                                                       const std::string& repo_name,
                                                       const std::optional<std::string>& branch_name,
                                                       int top_k) = 0;
  // Commits whose message and diff read most like `search_phrase`.
  virtual std::vector<core::Json> search_related_commits(const GithubClient& github, const std::string& repo_name,
                                                         const std::string& search_phrase,
                                                         const std::optional<std::string>& branch_name,
                                                         int top_k) = 0;
};

}  // namespace rirorer::services::git
