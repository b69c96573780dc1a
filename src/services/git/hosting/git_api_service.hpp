#pragma once
// The one interface through which the workflow reaches the service that
// hosts a repository, and the pull-request records every backend fills.
//
// Backends: GithubApiService (REST with a token, github_api_service.hpp),
// GhCliGitApiService (the operator's logged-in `gh`) and NoOpGitApiService
// (neither: reads are empty, writes only warn), both in
// gh_cli_git_api_service.hpp. `repo_name` is always the repository's full
// name, owner and name joined by a slash; `pr_number` its pull request's
// number there.
//
// What each operation gives when the host does not go along is the
// backend's own policy (its header says it): the REST client passes every
// failure on, the gh client passes failures on except for the comment
// fetch (the empty tree) and the replies (logged, the next one posted), the
// no-op backend never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/git/helper/github_comments_api_handler.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::services::git {

// One commit of a pull request. The backend that fills it computes every
// field; the record only stores what it is given.
struct PrCommit {
  std::string sha;
  std::string short_sha;  // the first seven characters of sha
  std::string title;      // the first line of the commit message
  // "+<additions> -<deletions> (<total> total)" over REST, empty through gh.
  std::string changes;
  std::optional<std::string> timestamp;  // ISO 8601, absent when unknown

  bool operator==(const PrCommit&) const = default;
};

// A commit's title: its message with surrounding white space removed, up to
// its first line feed.
std::string pr_commit_title(const std::string& message);

// One pull request as read from the host.
struct PullRequestData {
  std::string title;
  std::string body;                        // empty when the host has none
  std::optional<std::string> head_branch;  // the source branch; absent when the host names none
  std::vector<PrCommit> commits;           // in the host's order
  std::vector<std::string> changed_files;  // paths, in the host's order

  bool operator==(const PullRequestData&) const = default;
};

// A commit related to a diff or a phrase, as the related-commit finder
// describes it: a JSON object (sha, message, author, scores, ...).
using CommitMatch = core::Json;

class GitApiService {
 public:
  virtual ~GitApiService() = default;

  // The HTTPS address to clone from; ends in ".git".
  virtual std::string get_clone_url(const std::string& repo_name) = 0;
  // The login of the account the backend acts as (empty for the no-op backend).
  virtual std::string get_username() = 0;
  virtual PullRequestData fetch_pull_request_data(const std::string& repo_name, std::int64_t pr_number) = 0;
  // Opens a pull request and gives its web address; nothing when none was opened.
  virtual std::optional<std::string> create_pull_request(const std::string& repo_name, const std::string& source_branch,
                                                         const std::string& target_branch, const std::string& title,
                                                         const std::string& body) = 0;
  // Replaces the pull request's description.
  virtual void update_pull_request(const std::string& repo_name, std::int64_t pr_number, const std::string& body) = 0;
  // Commits of `branch_name` (absent: the default branch) touching the same
  // code as `git_diff`, most related first, at most `top_k`.
  virtual std::vector<CommitMatch> find_commits_by_diff(const std::string& git_diff, const std::string& repo_name,
                                                        const std::optional<std::string>& branch_name,
                                                        int top_k) = 0;
  // Without a branch and with top_k 10.
  std::vector<CommitMatch> find_commits_by_diff(const std::string& git_diff, const std::string& repo_name);
  // Commits whose message and changes read most like `search_phrase`.
  virtual std::vector<CommitMatch> search_related_commits(const std::string& repo_name,
                                                          const std::string& search_phrase,
                                                          const std::optional<std::string>& branch_name,
                                                          int top_k) = 0;
  // Without a branch and with top_k 5.
  std::vector<CommitMatch> search_related_commits(const std::string& repo_name, const std::string& search_phrase);
  // The review and conversation comments as threads, filtered as
  // COMMENT_FILTER_MODE says.
  virtual helper::CommentTree fetch_comments(const std::string& repo_name, std::int64_t pr_number) = 0;
  // Posts each reply as an answer to the comment it names.
  virtual void reply_to_comments(const std::string& repo_name, std::int64_t pr_number,
                                 const std::vector<helper::CommentReply>& replies) = 0;
  virtual void add_labels(const std::string& repo_name, std::int64_t pr_number,
                          const std::vector<std::string>& labels) = 0;
  virtual void remove_labels(const std::string& repo_name, std::int64_t pr_number,
                             const std::vector<std::string>& labels) = 0;
  virtual void assign_pull_request(const std::string& repo_name, std::int64_t pr_number,
                                   const std::vector<std::string>& assignees) = 0;
};

}  // namespace rirorer::services::git
