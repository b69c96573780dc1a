#pragma once
// GitApiService for Bitbucket Cloud over its REST API 2.0, with an access token.
//
//   auto api = create_bitbucket_api_service(token, http);   // the run's client, BITBUCKET_API_URL or the public API
//   BitbucketApiService api(token, {.http_client = c, .base_url = "http://127.0.0.1:8080/2.0"});  // tests
//
// Every request carries the bearer token and JSON content headers, is sent
// once (no retry) and reads one page of a list. Only a dead connection ends
// it (the client's connect and stall bounds, no limit on the whole
// exchange); a stall is a transport failure (below). `repo_name` is
// "<workspace>/<slug>"; a name that could reach another endpoint is refused
// first (core::InvalidValueError, no request). Only the account's user name
// is kept once fetched. The token is a registered secret; so is the clone URL.
//
// When Bitbucket does not go along (a status other than 200, or 200/201
// for writes; a transport failure; an answer that does not make a record):
//   get_username               raises naming the status; others pass on
//   get_clone_url              sends nothing, never fails for a valid name
//   fetch_pull_request_data    raises naming the status; unreadable commits give none,
//                              a commit's unreadable statistics zero counts,
//                              unreadable changed files none
//   create_pull_request,       a DEBUG_UI line, then the error passes on
//   update_pull_request
//   assign_pull_request        DEBUG_UI and WARN_UI lines, never fails
//   add_labels, remove_labels  send nothing: one WARN_UI line each (Bitbucket has no labels)
//   the commit searches        DEBUG_UI line, the empty list
//   fetch_comments             a status other than 200: the empty tree; anything else passes on
//   reply_to_comments          a refused reply: DEBUG_UI line, the next reply goes on; a
//                              failure: DEBUG_UI line, then passes on (later replies not sent)
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/git/hosting/git_api_service.hpp"
#include "support/core/clock.hpp"
#include "support/http/url.hpp"

namespace rirorer::http {
class HttpClient;
struct Response;
}  // namespace rirorer::http

namespace rirorer::services::git {

// The Bitbucket Cloud REST API 2.0 root, without a trailing slash; used
// when BITBUCKET_API_URL is not set.
inline constexpr std::string_view DEFAULT_BITBUCKET_API_URL = "https://api.bitbucket.org/2.0";

// The environment variable that points the client at another API root.
inline constexpr std::string_view BITBUCKET_API_URL_ENV = "BITBUCKET_API_URL";

// BITBUCKET_API_URL when set and not empty, else DEFAULT_BITBUCKET_API_URL;
// read at each call. The clone URL keeps the web host whatever the root.
std::string bitbucket_api_base_url();

// What the client is built with besides its token; defaults for production.
struct BitbucketApiServiceOptions {
  std::shared_ptr<http::HttpClient> http_client;  // required: null is a core::InvalidValueError
  std::optional<std::string> base_url;            // absent: bitbucket_api_base_url(); no trailing "/"
  // Absent: the HTTP client's defaults, which end only a dead connection.
  std::optional<core::Seconds> connect_timeout;
  std::optional<core::Seconds> read_timeout;  // longest wait without a byte
};

class BitbucketApiService : public GitApiService {
 public:
  // Registers the token as a secret; sends nothing and checks nothing else.
  BitbucketApiService(std::string access_token, BitbucketApiServiceOptions options);

  using GitApiService::find_commits_by_diff;
  using GitApiService::search_related_commits;

  // The account's "username" ("" when Bitbucket names none; then nothing is kept).
  std::string get_username() override;
  // "https://x-token-auth:<token, percent-encoded>@bitbucket.org/<repo_name>.git".
  std::string get_clone_url(const std::string& repo_name) override;
  // The pull request, its commits (first page, each with its line statistics)
  // and its changed files (first page of 500): new path, else old path.
  PullRequestData fetch_pull_request_data(const std::string& repo_name, std::int64_t pr_number) override;
  // The new pull request's web link.
  std::optional<std::string> create_pull_request(const std::string& repo_name, const std::string& source_branch,
                                                 const std::string& target_branch, const std::string& title,
                                                 const std::string& body) override;
  void update_pull_request(const std::string& repo_name, std::int64_t pr_number, const std::string& body) override;
  // The first `top_k` commits of the branch (absent or empty: every branch);
  // `git_diff` takes no part.
  std::vector<CommitMatch> find_commits_by_diff(const std::string& git_diff, const std::string& repo_name,
                                                const std::optional<std::string>& branch_name, int top_k) override;
  // Of the first 50 commits, those whose message holds the phrase (Unicode
  // letter case ignored), at most `top_k` (at least one when any matches).
  std::vector<CommitMatch> search_related_commits(const std::string& repo_name, const std::string& search_phrase,
                                                  const std::optional<std::string>& branch_name, int top_k) override;
  // The first 100 comments as threads, with FILTER_OWN_REPLIES the threads
  // ending in our signed reply left out.
  helper::CommentTree fetch_comments(const std::string& repo_name, std::int64_t pr_number) override;
  // One comment per reply, in the thread of the comment it answers (at the
  // top level for comment id 0); the message is posted unchanged.
  void reply_to_comments(const std::string& repo_name, std::int64_t pr_number,
                         const std::vector<helper::CommentReply>& replies) override;
  void add_labels(const std::string& repo_name, std::int64_t pr_number,
                  const std::vector<std::string>& labels) override;
  void remove_labels(const std::string& repo_name, std::int64_t pr_number,
                     const std::vector<std::string>& labels) override;
  // Adds the names that are not reviewers yet to the pull request's reviewers.
  void assign_pull_request(const std::string& repo_name, std::int64_t pr_number,
                           const std::vector<std::string>& assignees) override;

  const std::string& base_url() const { return base_url_; }

 private:
  struct CommitStats {
    std::int64_t additions = 0;
    std::int64_t deletions = 0;
    std::int64_t total = 0;
  };

  // One request to base_url + path, with the headers, the query and the
  // JSON body given; whatever status comes back.
  http::Response send(const std::string& method, const std::string& path, const http::QueryParams& query = {},
                      const core::Json* body = nullptr) const;
  // The account's user name, asked once; absent when the answer names none.
  std::optional<std::string> fetch_username();
  PrCommit to_pr_commit(const std::string& repo_name, const core::Json& item) const;
  // Never fails: the empty list after a DEBUG_UI line.
  std::vector<std::string> get_pr_changed_files(const std::string& repo_name, std::int64_t pr_number) const;
  // Never fails and never logs: the zero statistics instead.
  CommitStats get_commit_stats(const std::string& repo_name, const std::string& commit_sha) const;
  // The commit list page of the searches; the empty list after a DEBUG_UI
  // line for a status other than 200.
  std::optional<core::Json> commit_page(const std::string& repo_name, const std::optional<std::string>& branch_name,
                                        int pagelen) const;

  std::string access_token_;
  std::shared_ptr<http::HttpClient> http_client_;
  std::string base_url_;
  std::optional<core::Seconds> connect_timeout_;
  std::optional<core::Seconds> read_timeout_;
  std::vector<std::pair<std::string, std::string>> headers_;  // built once from the token
  std::optional<std::string> username_;  // once fetched
};

// A client over `http_client` at bitbucket_api_base_url(), read now.
std::shared_ptr<GitApiService> create_bitbucket_api_service(const std::string& access_token,
                                                            std::shared_ptr<http::HttpClient> http_client);

}  // namespace rirorer::services::git
