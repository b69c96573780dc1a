#pragma once
// One opened repository and the few steps the git service takes on it
// through libgit2: references, branches, checkout, commits and the index.
// Object ids travel as 40-digit hexadecimal text. Every failure is a
// Libgit2Error; a missing reference is one whose not_found() is true, except
// where a step answers "absent" instead.
#include <optional>
#include <string>
#include <vector>

#include "support/git/libgit2.hpp"

namespace rirorer::git {

class Repository {
 public:
  // The repository whose work tree (or .git folder) is exactly `path`;
  // parent folders are not searched. Its work tree is that folder: a
  // repository whose configuration names another one (core.worktree) is
  // refused with a Libgit2Error naming both.
  static Repository open(const std::string& path);

  git_repository* get() const noexcept { return handle_.get(); }
  // The work tree's path, ending in "/".
  std::string workdir() const;

  // HEAD names a branch that has no commit yet.
  bool head_unborn() const;
  // The full name of the reference HEAD names ("refs/heads/main").
  std::string head_name() const;
  CommitHandle head_commit() const;

  CommitHandle lookup_commit(const std::string& id) const;
  // The commit that the reference `name` peels to; absent when no such
  // reference exists.
  std::optional<std::string> reference_commit(const std::string& name) const;
  // Names of all references beginning with `prefix`, in the repository's order.
  std::vector<std::string> reference_names(const std::string& prefix) const;

  // Creates refs/heads/<name> at the commit; fails when it exists.
  void create_branch(const std::string& name, const std::string& commit_id) const;
  // Creates the reference at the commit; fails when it exists.
  void create_reference(const std::string& name, const std::string& commit_id) const;
  void set_head(const std::string& reference_name) const;
  // Safe checkout of the reference's tree (changes that do not conflict
  // survive, a conflict fails), then HEAD on the reference.
  void checkout_reference(const std::string& reference_name) const;
  // The current branch, the index and the work tree to the commit.
  void reset_hard(const std::string& commit_id) const;
  // Safe checkout of the commit's tree, then HEAD detached at it; no
  // branch moves.
  void checkout_detached(const std::string& commit_id) const;
  // libgit2's state of the repository (git_repository_state_t): a merge,
  // rebase, cherry-pick, am or bisect in progress, or none.
  int state() const;

  IndexHandle index() const;
  // The URL configured for the remote; not_found() when there is no such remote.
  std::string remote_url(const std::string& remote_name) const;

 private:
  explicit Repository(RepositoryHandle handle) : handle_(std::move(handle)) {}
  RepositoryHandle handle_;
};

}  // namespace rirorer::git
