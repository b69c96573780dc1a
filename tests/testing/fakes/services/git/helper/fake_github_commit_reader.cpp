/*
 * Plays a GitHub repository from maps filled by the test. Every read first adds its line to calls,
 * then throws the failure set for it, and only then looks for data, so failed reads show up in the
 * record too. Branches hold only shas, while the commits themselves are kept once per sha.
 */
#include "testing/fakes/services/git/helper/fake_github_commit_reader.hpp"

#include "support/core/errors.hpp"

namespace rirorer::testing {

using services::git::helper::RepositoryRecord;

// A sha added to two branches is listed in both but has one record, the one added last.
void FakeGithubCommitReader::add_commit(const std::string& branch, CommitRecord commit) {
  // Copies the sha into the listing before the commit is moved from.
  branches_[branch].push_back(commit.sha);
  commits_[commit.sha] = std::move(commit);
}

RepositoryRecord FakeGithubCommitReader::get_repository(const std::string& repo_name) {
  calls.push_back("repository " + repo_name);
  if (repository_failure_) throw core::RuntimeError(*repository_failure_);
  return RepositoryRecord{.default_branch = default_branch_};
}

void FakeGithubCommitReader::for_each_commit(const std::string& repo_name, const std::string& branch,
                                             const std::function<bool(const std::string& sha)>& visit) {
  calls.push_back("list " + repo_name + " " + branch);
  if (listing_failure_) throw core::RuntimeError(*listing_failure_);
  auto listed = branches_.find(branch);
  // An unknown branch lists nothing and is no error.
  if (listed == branches_.end()) return;
  for (const std::string& sha : listed->second)
    if (!visit(sha)) return;
}

FakeGithubCommitReader::CommitRecord FakeGithubCommitReader::get_commit(const std::string& repo_name,
                                                                        const std::string& sha) {
  calls.push_back("commit " + repo_name + " " + sha);
  if (auto failure = commit_failures_.find(sha); failure != commit_failures_.end())
    throw core::RuntimeError(failure->second);
  auto commit = commits_.find(sha);
  // Unlike a missing pull request, which gives nullopt, an unknown sha throws.
  if (commit == commits_.end()) throw core::RuntimeError("404 Not Found");
  return commit->second;
}

std::optional<FakeGithubCommitReader::PullRequestRecord> FakeGithubCommitReader::first_pull_request(
    const std::string& repo_name, const std::string& sha) {
  calls.push_back("pulls " + repo_name + " " + sha);
  if (auto failure = pull_failures_.find(sha); failure != pull_failures_.end()) throw core::RuntimeError(failure->second);
  auto pull = pulls_.find(sha);
  if (pull == pulls_.end()) return std::nullopt;
  return pull->second;
}

// The space after the kind makes it match as a whole word: "pull" does not select "pulls o/r a1".
std::vector<std::string> FakeGithubCommitReader::calls_of(const std::string& kind) const {
  std::vector<std::string> chosen;
  for (const std::string& call : calls)
    if (call.rfind(kind + " ", 0) == 0) chosen.push_back(call);
  return chosen;
}

}  // namespace rirorer::testing
