#pragma once
// The GitApiService backend of host mode when there is neither `gh` nor a token: reads
// answer empty data, writes only log a WARN_UI line (also for empty lists),
// nothing runs and nothing fails, so the work branch is still pushed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/git/hosting/git_api_service.hpp"
#include "services/git/hosting/token_source.hpp"

namespace rirorer::services::git {

class NoOpGitApiService : public GitApiService {
 public:
  // `token_source`: where a token for the repository would come from, which
  // the line of create_pull_request names as the fix.
  explicit NoOpGitApiService(TokenSource token_source) : token_source_(token_source) {}

  using GitApiService::find_commits_by_diff;
  using GitApiService::search_related_commits;

  std::string get_clone_url(const std::string& repo_name) override;
  std::string get_username() override;  // ""
  PullRequestData fetch_pull_request_data(const std::string& repo_name, std::int64_t pr_number) override;
  // Opens nothing: a WARN_UI line naming the repository and the pushed source
  // branch, advising to open the pull request by hand, to log `gh` in, or to
  // give the token where it would help: the repository's access token
  // (REPOSITORY_SETTINGS) or --git-token (WORKER_SETTINGS); no address.
  std::optional<std::string> create_pull_request(const std::string& repo_name, const std::string& source_branch,
                                                 const std::string& target_branch, const std::string& title,
                                                 const std::string& body) override;
  // update_pull_request, reply_to_comments, add_labels, remove_labels and
  // assign_pull_request each log a WARN_UI line naming the operation skipped.
  void update_pull_request(const std::string& repo_name, std::int64_t pr_number, const std::string& body) override;
  std::vector<CommitMatch> find_commits_by_diff(const std::string& git_diff, const std::string& repo_name,
                                                const std::optional<std::string>& branch_name, int top_k) override;
  std::vector<CommitMatch> search_related_commits(const std::string& repo_name, const std::string& search_phrase,
                                                  const std::optional<std::string>& branch_name, int top_k) override;
  helper::CommentTree fetch_comments(const std::string& repo_name, std::int64_t pr_number) override;
  void reply_to_comments(const std::string& repo_name, std::int64_t pr_number,
                         const std::vector<helper::CommentReply>& replies) override;
  void add_labels(const std::string& repo_name, std::int64_t pr_number,
                  const std::vector<std::string>& labels) override;
  void remove_labels(const std::string& repo_name, std::int64_t pr_number,
                     const std::vector<std::string>& labels) override;
  void assign_pull_request(const std::string& repo_name, std::int64_t pr_number,
                           const std::vector<std::string>& assignees) override;

 private:
  TokenSource token_source_;
};

}  // namespace rirorer::services::git
