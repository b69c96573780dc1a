/*
 * Answers the GitApiService calls without any hosting backend. Reads and searches return empty
 * values, while operations that would change a pull request log a warning for the user and return
 * normally, so a caller's flow goes on. Only get_clone_url computes a real answer, from the
 * repository name, and only create_pull_request consults state: token_source_ picks the wording of
 * its advice.
 */
#include "services/git/hosting/no_op/no_op_git_api_service.hpp"

#include "services/git/repo_full_name.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::services::git {

namespace {

constexpr logging::FileLogger<"rirorer.services.git.no_op_git_api_service"> no_op_git_api_service_logger{};

}  // namespace

std::string NoOpGitApiService::get_clone_url(const std::string& repo_name) {
  return github_web_clone_url(repo_name);
}

// An empty string, not an error, stands for an unknown login, so callers have to allow for it.
std::string NoOpGitApiService::get_username() { return ""; }

PullRequestData NoOpGitApiService::fetch_pull_request_data(const std::string&, std::int64_t) {
  // head_branch is left absent instead of empty, so a caller can tell that no branch is known.
  return PullRequestData{.title = "", .body = "", .head_branch = std::nullopt};
}

std::optional<std::string> NoOpGitApiService::create_pull_request(const std::string& repo_name,
                                                                  const std::string& source_branch, const std::string&,
                                                                  const std::string&, const std::string&) {
  // The worker's --git-token reaches only the operator's checkouts, never a
  // repository the task names.
  const bool workers_token = token_source_ == TokenSource::WORKER_SETTINGS;
  // The text says the branch was pushed, which nothing here checks, so the call belongs after the
  // push. With WORKER_SETTINGS the reason reads "no git token" and the advice names --git-token;
  // with another source both speak of the repository's own access token.
  no_op_git_api_service_logger().warn_ui(
      "No 'gh' CLI and {}: cannot open a PR for {}. Branch '{}' was pushed; open the PR manually, or run `gh auth "
      "login` as the worker's user or {}.",
      workers_token ? "no git token" : "no access token for this repository", repo_name, source_branch,
      workers_token ? "supply --git-token / set PELVERIN_GIT_TOKEN" : "give the repository an access token");
  // No exception marks the missing pull request; the caller learns of it from the empty optional.
  return std::nullopt;
}

void NoOpGitApiService::update_pull_request(const std::string&, std::int64_t, const std::string&) {
  // The warning is the only sign that the body was dropped, since the call returns as it would
  // after an update.
  no_op_git_api_service_logger().warn_ui("No PR backend available; skipping update_pull_request.");
}

std::vector<CommitMatch> NoOpGitApiService::find_commits_by_diff(const std::string&, const std::string&,
                                                                 const std::optional<std::string>&, int) {
  // Unlike the skipped writes this logs nothing: the caller sees the same result as a search
  // without matches, whatever top_k is.
  return {};
}

std::vector<CommitMatch> NoOpGitApiService::search_related_commits(const std::string&, const std::string&,
                                                                   const std::optional<std::string>&, int) {
  return {};
}

helper::CommentTree NoOpGitApiService::fetch_comments(const std::string&, std::int64_t) {
  return helper::CommentTree{};
}

void NoOpGitApiService::reply_to_comments(const std::string&, std::int64_t, const std::vector<helper::CommentReply>&) {
  no_op_git_api_service_logger().warn_ui("No PR backend available; skipping reply_to_comments.");
}

void NoOpGitApiService::add_labels(const std::string&, std::int64_t, const std::vector<std::string>&) {
  // One line covers the whole call, however many labels it names, and an empty list logs it too.
  no_op_git_api_service_logger().warn_ui("No PR backend available; skipping add_labels.");
}

void NoOpGitApiService::remove_labels(const std::string&, std::int64_t, const std::vector<std::string>&) {
  no_op_git_api_service_logger().warn_ui("No PR backend available; skipping remove_labels.");
}

void NoOpGitApiService::assign_pull_request(const std::string&, std::int64_t, const std::vector<std::string>&) {
  no_op_git_api_service_logger().warn_ui("No PR backend available; skipping assign_pull_request.");
}

}  // namespace rirorer::services::git
