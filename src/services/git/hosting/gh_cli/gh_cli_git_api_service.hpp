#pragma once
// The GitApiService backend of host mode on GitHub, where the worker
// reaches its repositories with the machine's own git credentials.
//
// GhCliGitApiService runs the operator's installed and logged-in `gh`, one
// command per operation (argv, never a shell), each limited to 60 seconds.
// A command that fails raises core::RuntimeError naming the command line
// and gh's standard error, trimmed; one that runs too long, naming the
// command line and the time limit; a `gh` that cannot be started raises the
// process layer's error. The texts repeat every argument (a pull request's
// title and body, a reply's message) so a caller can read GitHub's refusal
// in them ("No commits between ..."). Exceptions to passing the failure on:
//   fetch_comments      any failure: a WARN_UI line naming the error, and the
//                       empty tree
//   reply_to_comments   a review-thread post refused with "404" or "not found" anywhere in
//                       its error text is posted as a conversation comment instead; a reply
//                       that still fails is logged at error level and the next one goes on
// Only the first page (100) of each comment list is read. Nothing is cached,
// not even the login.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/git/hosting/git_api_service.hpp"

namespace rirorer::services::git {

class GhCliGitApiService : public GitApiService {
 public:
  // Whether `gh --version` and then `gh auth status` both exit with 0, each
  // within 10 seconds. A missing program or a time-out answers false; any
  // other failure to start passes on. Runs afresh on every call.
  static bool is_available();

  using GitApiService::find_commits_by_diff;
  using GitApiService::search_related_commits;

  // github_web_clone_url; runs nothing.
  std::string get_clone_url(const std::string& repo_name) override;
  std::string get_username() override;
  PullRequestData fetch_pull_request_data(const std::string& repo_name, std::int64_t pr_number) override;
  std::optional<std::string> create_pull_request(const std::string& repo_name, const std::string& source_branch,
                                                 const std::string& target_branch, const std::string& title,
                                                 const std::string& body) override;
  void update_pull_request(const std::string& repo_name, std::int64_t pr_number, const std::string& body) override;
  // No commit search through gh: always a new empty list.
  std::vector<CommitMatch> find_commits_by_diff(const std::string& git_diff, const std::string& repo_name,
                                                const std::optional<std::string>& branch_name, int top_k) override;
  std::vector<CommitMatch> search_related_commits(const std::string& repo_name, const std::string& search_phrase,
                                                  const std::optional<std::string>& branch_name, int top_k) override;
  helper::CommentTree fetch_comments(const std::string& repo_name, std::int64_t pr_number) override;
  void reply_to_comments(const std::string& repo_name, std::int64_t pr_number,
                         const std::vector<helper::CommentReply>& replies) override;
  // The three edits run one `gh pr edit` with every element; an empty list runs nothing.
  void add_labels(const std::string& repo_name, std::int64_t pr_number,
                  const std::vector<std::string>& labels) override;
  void remove_labels(const std::string& repo_name, std::int64_t pr_number,
                     const std::vector<std::string>& labels) override;
  void assign_pull_request(const std::string& repo_name, std::int64_t pr_number,
                           const std::vector<std::string>& assignees) override;
};

}  // namespace rirorer::services::git
