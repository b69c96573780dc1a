#pragma once
// The shared fake of the related-commit finder's GitHub reads: a scripted
// repository whose branches list commits in the order they were added,
// pull requests per commit, failures per read, and a record of every read.
//
//   FakeGithubCommitReader github;                   // default branch "main"
//   github.add_commit("main", {.sha = "a1", .message = "Fix login", .files = {{"a.js", "modified", "+x"}}});
//   github.set_pull_request("a1", {.number = 7, .title = "Login", .html_url = "https://github.com/o/r/pull/7"});
//   github.fail_commit("a1", "boom");                // get_commit raises core::RuntimeError("boom")
//   ... find_commits_by_diff(github, ...) ...
//   github.calls  // "repository o/r", "list o/r main", "commit o/r a1", "pulls o/r a1"
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/git/helper/github_commit_reader.hpp"

namespace rirorer::testing {

class FakeGithubCommitReader final : public services::git::helper::GithubCommitReader {
 public:
  using CommitRecord = services::git::helper::CommitRecord;
  using PullRequestRecord = services::git::helper::PullRequestRecord;

  void set_default_branch(std::optional<std::string> branch) { default_branch_ = std::move(branch); }
  // Appends the commit to the branch's listing (newest first, as the host lists).
  void add_commit(const std::string& branch, CommitRecord commit);
  void set_pull_request(const std::string& sha, PullRequestRecord pull) { pulls_[sha] = std::move(pull); }
  // The read raises core::RuntimeError(message) from now on.
  void fail_repository(std::string message) { repository_failure_ = std::move(message); }
  void fail_listing(std::string message) { listing_failure_ = std::move(message); }
  void fail_commit(const std::string& sha, std::string message) { commit_failures_[sha] = std::move(message); }
  void fail_pulls(const std::string& sha, std::string message) { pull_failures_[sha] = std::move(message); }

  services::git::helper::RepositoryRecord get_repository(const std::string& repo_name) override;
  void for_each_commit(const std::string& repo_name, const std::string& branch,
                       const std::function<bool(const std::string& sha)>& visit) override;
  CommitRecord get_commit(const std::string& repo_name, const std::string& sha) override;
  std::optional<PullRequestRecord> first_pull_request(const std::string& repo_name, const std::string& sha) override;

  // Every read in order: "repository <repo>", "list <repo> <branch>",
  // "commit <repo> <sha>", "pulls <repo> <sha>".
  std::vector<std::string> calls;
  // The reads of one kind ("commit", "pulls", ...).
  std::vector<std::string> calls_of(const std::string& kind) const;

 private:
  std::optional<std::string> default_branch_ = "main";
  std::map<std::string, std::vector<std::string>> branches_;
  std::map<std::string, CommitRecord> commits_;
  std::map<std::string, PullRequestRecord> pulls_;
  std::optional<std::string> repository_failure_;
  std::optional<std::string> listing_failure_;
  std::map<std::string, std::string> commit_failures_;
  std::map<std::string, std::string> pull_failures_;
};

}  // namespace rirorer::testing
