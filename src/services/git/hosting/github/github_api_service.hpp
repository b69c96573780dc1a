#pragma once
// GitApiService for GitHub over its REST API, with a personal access token.
//
//   auto api = create_github_api_service(token, http);   // the run's client, GITHUB_API_URL or the public API
//   GithubApiService api(token, {.http_client = c, .base_url = "http://127.0.0.1:8080"});  // tests
//
// Every operation builds a fresh client and sends its requests one after
// another; only the token user's login is kept once fetched (a failed
// lookup keeps nothing, so the next call asks again). A repository name
// that is not "owner/name" is refused before any request.
//
// On failure (a status of 400 or more, a transport failure, an answer that
// does not make a record):
//   get_username, get_clone_url, fetch_pull_request_data, fetch_comments
//                              the failure passes on
//   create_pull_request, update_pull_request, assign_pull_request
//                              a DEBUG_UI line naming the error, then the failure passes on
//   add_labels                 a missing label is created ("000000", "Label created by
//                              quorvelta RiroRer"); a refused creation is a WARN_UI line and
//                              that name is left out; any other failure as above
//   remove_labels              a refused removal is a WARN_UI line and the next name goes on
//   reply_to_comments          see helper::reply_to_comments
//   the commit searches        the related-commit finder's failure (it logs its own line)
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/git/hosting/git_api_service.hpp"

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::services::git {

class GithubClient;
class RelatedCommitFinder;

// What the client is built with besides its token; defaults for production.
struct GithubApiServiceOptions {
  std::shared_ptr<http::HttpClient> http_client;  // required: null is a core::InvalidValueError
  std::optional<std::string> base_url;            // absent: github_api_base_url()
  // null: the commit searches go to helper::GithubCommitApiFinder.
  std::shared_ptr<RelatedCommitFinder> related_commit_finder;
};

class GithubApiService : public GitApiService {
 public:
  // Registers the token as a secret; sends nothing.
  GithubApiService(std::string personal_access_token, GithubApiServiceOptions options);

  using GitApiService::find_commits_by_diff;
  using GitApiService::search_related_commits;

  std::string get_username() override;
  std::string get_clone_url(const std::string& repo_name) override;
  PullRequestData fetch_pull_request_data(const std::string& repo_name, std::int64_t pr_number) override;
  std::optional<std::string> create_pull_request(const std::string& repo_name, const std::string& source_branch,
                                                 const std::string& target_branch, const std::string& title,
                                                 const std::string& body) override;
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
  GithubClient build_github() const;

  std::string token_;
  std::shared_ptr<http::HttpClient> http_client_;
  std::string base_url_;
  std::shared_ptr<RelatedCommitFinder> finder_;
  std::mutex username_mutex_;
  std::optional<std::string> username_;
};

// A client over `http_client` at github_api_base_url().
std::shared_ptr<GitApiService> create_github_api_service(const std::string& personal_access_token,
                                                         std::shared_ptr<http::HttpClient> http_client);

}  // namespace rirorer::services::git
