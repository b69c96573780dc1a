#pragma once
// The four reads of the GitHub API that the related-commit finder makes, in
// the finder's own records. GithubClientCommitReader
// (github_client_commit_reader.hpp) serves them over the REST client; the
// finder's tests use the shared fake of tests/testing/fakes/.
//
//   get_repository      GET /repos/<name>                      its default branch
//   for_each_commit     GET /repos/<name>/commits?sha=<branch>  summaries, page by page, only as far as visited
//   get_commit          GET /repos/<name>/commits/<sha>         git data, parents, files with patches
//   first_pull_request  GET /repos/<name>/commits/<sha>/pulls   the first pull request holding the commit
//
// Every read raises on failure (the host's refusal, the transport, an answer
// that lacks a field read without a fallback); nothing is retried or cached.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rirorer::services::git::helper {

struct RepositoryRecord {
  std::optional<std::string> default_branch;  // absent when the answer names none
};

// A git author or committer; each field absent when the commit lacks it.
struct GitActorRecord {
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> date;  // as the host writes it, e.g. "2024-05-01T10:00:00Z"
};

struct CommitFileRecord {
  std::string filename;
  std::optional<std::string> status;
  std::optional<std::string> patch;  // absent for binary or very large changes
};

struct CommitRecord {
  std::string sha;
  std::optional<std::string> message;
  std::optional<GitActorRecord> author;  // absent: the commit names no such person
  std::optional<GitActorRecord> committer;
  std::vector<std::string> parents;    // full ids, in the host's order
  std::vector<CommitFileRecord> files;  // in the host's order
};

struct PullRequestRecord {
  std::int64_t number = 0;
  std::string title;
  std::optional<std::string> body;  // absent: no description
  std::string html_url;
};

class GithubCommitReader {
 public:
  virtual ~GithubCommitReader() = default;
  virtual RepositoryRecord get_repository(const std::string& repo_name) = 0;
  // Hands the sha of each commit of `branch` to `visit`, newest first as the
  // host lists them; when `visit` returns false no later page is asked for.
  virtual void for_each_commit(const std::string& repo_name, const std::string& branch,
                               const std::function<bool(const std::string& sha)>& visit) = 0;
  virtual CommitRecord get_commit(const std::string& repo_name, const std::string& sha) = 0;
  // Absent when no pull request holds the commit.
  virtual std::optional<PullRequestRecord> first_pull_request(const std::string& repo_name,
                                                              const std::string& sha) = 0;
};

}  // namespace rirorer::services::git::helper
