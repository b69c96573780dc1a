/*
 * Holds the parts of the hosting interface that are the same for every backend: the commit title
 * rule and the short search overloads, which forward to the virtual ones.
 */
#include "services/git/hosting/git_api_service.hpp"

#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::services::git {

std::string pr_commit_title(const std::string& message) {
  // Stripping comes first, or a leading blank line would give an empty title: "\nFix\n\nWhy"
  // becomes "Fix". Without a line feed the whole text is kept.
  const std::string trimmed = core::py_strip(message);
  return trimmed.substr(0, trimmed.find('\n'));
}

std::vector<CommitMatch> GitApiService::find_commits_by_diff(const std::string& git_diff,
                                                             const std::string& repo_name) {
  return find_commits_by_diff(git_diff, repo_name, std::nullopt, 10);
}

std::vector<CommitMatch> GitApiService::search_related_commits(const std::string& repo_name,
                                                               const std::string& search_phrase) {
  return search_related_commits(repo_name, search_phrase, std::nullopt, 5);
}

}  // namespace rirorer::services::git
