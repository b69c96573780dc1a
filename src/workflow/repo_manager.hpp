#pragma once
// The one object per customer repository through which the workflow does its
// git and hosting work. It holds the repository's identity (name on the
// hosting service, main branch, working-copy folder) and two collaborators,
// and forwards each operation to one of them with those values filled in:
// the folder first on every git call, the name first on every hosting call,
// the main branch wherever a base branch is meant. The git service is asked
// of the provider at every call and never kept, so a switch of the provider
// (host <-> dev container) takes effect at the next operation.
//
// It decides almost nothing: results and failures of the callees reach the
// caller unchanged, except that `commit` and `amend_commit` give a failure
// back as its text (absent means the commit was made). Only
// `initialize_empty_repo` substitutes a value ("main" for an empty or absent
// main branch). Every line goes out at the standard levels.
//
// RepoManagerWithNoServerPush, for mock runs, replaces the eighteen
// operations that would write to the remote or the hosting service, commit,
// set up an empty repository, rebase onto main, stash or compare branches:
// each writes one "[MOCK] " line at DEBUG and answers success with nothing
// left over. The rest runs for real.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "services/git/hosting/git_api_service.hpp"
#include "services/git/git_service.hpp"
#include "services/git/provider/git_service_provider.hpp"
#include "workflow/customer_project_manager/folder_owner.hpp"

namespace rirorer::workflow {

// How a finished clone takes its folder's name: a rename of `from` onto
// `to`, answering the system's error (none on success). Tests give one that
// answers as a mount point does, which they cannot make without privileges.
using FolderRename = std::function<std::error_code(const std::string& from, const std::string& to)>;

class RepoManager {
 public:
  // A null `rename_into_place` renames for real.
  RepoManager(std::shared_ptr<services::git::provider::GitServiceProvider> git_service_provider,
              std::shared_ptr<services::git::GitApiService> git_api_service, std::string repo_name,
              std::optional<std::string> main_branch, std::string repo_local_dir,
              FolderRename rename_into_place = nullptr);
  virtual ~RepoManager() = default;
  RepoManager(const RepoManager&) = delete;
  RepoManager& operator=(const RepoManager&) = delete;

  const std::shared_ptr<services::git::provider::GitServiceProvider> git_service_provider;
  const std::shared_ptr<services::git::GitApiService> git_api_service;
  const std::string repo_name;
  const std::optional<std::string> main_branch;  // possibly empty or absent
  const std::string repo_local_dir;

  // The provider's current service, asked anew at each read.
  std::shared_ptr<services::git::GitService> git_service() const;

  // ---- clone, commit, push, pull requests ----
  // Skips a folder whose ".git" is a folder or a file (a linked worktree, a
  // separate git folder): a repository, not a folder to clone into.
  // Otherwise clones from the hosting service's address into the hidden
  // sibling ".<name>~cloning", makes the work tree shared there (file modes
  // and inode times ignored, everything writable by all, since container
  // commits work on the same tree as another user), moves it into the
  // folder by one rename and registers the folder as a git safe.directory.
  // So a kill of git or of the worker at any moment leaves the folder as it
  // was (absent or the empty folder the workspace resolution made), never a
  // clone git did not finish, nor one without its shared modes. What such a
  // kill left in the hidden siblings is removed first, and logged, only
  // beside a folder the worker owns; beside the operator's nothing is
  // removed. The shared-tree commands and the registration only warn when
  // they exit non-zero.
  //
  // | the folder                            | raised (core::OSError), nothing cloned   |
  // |---------------------------------------|------------------------------------------|
  // | content and no ".git"                 | "<dir> is not an empty folder and holds  |
  // |                                       | no clone: ..."                           |
  // | a symbolic link                       | names the link, its target and the fix   |
  // | a mount point (its rename: EBUSY)     | names the mount point and the fix; the   |
  // |                                       | clone made aside is removed              |
  // | a leftover that cannot be removed     | "Cannot remove <sibling>, left by ..."   |
  // | the operator's, ".<name>~cloning" in  | names the sibling, which stays           |
  // | the way                               |                                          |
  //
  // For a folder of the worker's, fresh or skipped, the git service then
  // records the address the hosting service names for the repository as
  // the remote every later transfer must reach (a skipped one may hold what
  // an earlier task's code wrote); the operator's folder is recorded by the
  // git service at its first transfer, as its origin leads then.
  void clone_repository(customer_project_manager::FolderOwner owner);
  // Removes the folder with everything in it, then clones as above: for a
  // folder that holds an unfinished clone of the worker's own. The folder
  // is moved aside to a hidden sibling (".<name>~being-removed") and removed
  // there, so that a kill meanwhile leaves its path as it was or absent,
  // never half removed; such a kill's leftover is removed first (also one
  // at ".<name>.being-removed", where earlier versions removed folders).
  void clone_again();
  // Whether the folder's ".git" is a folder that is no repository (no HEAD,
  // no configuration): what a removal or a clone cut short leaves. Raises
  // when the folder cannot be looked at.
  bool holds_no_repository() const;
  // What shows that git's checkout of the folder was cut short (a `git
  // clone` killed while it wrote the work tree leaves HEAD on a commit
  // without ".git/index"): "HEAD names a commit while .git/index is
  // missing", with " and .git/index.lock is left while no git of this
  // worker runs there" when the lock is left too; absent when the index is
  // there, HEAD names no commit or ".git" is no folder. Raises when the
  // folder cannot be looked at.
  std::optional<std::string> unfinished_checkout() const;
  // Whether ".git/index.lock" is there: beside an index, a git that ended
  // without removing it left it, or one that runs there holds it. Raises
  // when the folder cannot be looked at.
  bool index_lock_left() const;
  virtual std::optional<std::string> commit(const std::string& commit_message);
  std::optional<std::string> amend_commit();
  // The last commit when it is not the git service's own work (see
  // GitService::foreign_last_commit).
  std::optional<services::git::ForeignCommit> foreign_last_commit();
  virtual void push_branch(const std::string& branch_name);
  void reset_to_origin_branch(const std::string& branch_name);
  void reset_to_main_branch();
  void stage_all(const services::git::PathPatterns& exclude_patterns = std::nullopt);
  void pre_stage_all(const services::git::PathPatterns& exclude_patterns = std::nullopt);
  // Pushes through the git service itself (never through push_branch), then
  // opens the pull request into the main branch; its address as the host gave it.
  virtual std::optional<std::string> create_pull_request(const std::string& local_branch_name,
                                                         const std::string& title, const std::string& body);
  void update_pull_request(std::int64_t pr_number, const std::string& body);
  void add_labels(std::int64_t pr_number, const std::vector<std::string>& labels);
  void remove_labels(std::int64_t pr_number, const std::vector<std::string>& labels);
  // Without assignees (absent or empty), the account the hosting client acts as.
  void assign_pull_request(std::int64_t pr_number,
                           const std::optional<std::vector<std::string>>& assignees = std::nullopt);
  virtual void reply_to_comments(std::int64_t pr_number,
                                 const std::vector<services::git::helper::CommentReply>& replies);
  // With full_path, "<repo_local_dir>/<path>" for each path, joined as plain text.
  std::vector<std::string> get_modified_files(bool full_path = true);
  // The same paths, relative to the clone; raises where git cannot list
  // them, so that no change is only ever git's own answer.
  std::vector<std::string> list_modified_files();
  std::vector<services::git::CommitMatch> find_related_commits_by_diff(const std::string& diff);
  std::vector<services::git::CommitMatch> find_related_commit_by_text(const std::string& text);
  std::vector<services::git::RelatedCommit> find_related_commits_by_text_local(
      const std::string& search_text, int limit = services::git::DEFAULT_RELATED_COMMITS_LIMIT,
      int top_k = services::git::DEFAULT_RELATED_COMMITS_TOP_K);

  // ---- branches, rebase, stash, history ----
  void create_and_checkout_branch(const std::string& branch_name);
  void checkout_branch(const std::string& branch_name);
  void reset_index();
  virtual bool rebase_onto_main();
  bool rebase_onto_remote_branch(const std::string& branch_name);
  // The git service's two steps for a commit of the worker's that origin's
  // branch no longer holds (git_service.hpp), on origin.
  std::optional<std::string> keep_commit_the_host_dropped(const std::string& branch_name);
  bool rebase_commits_after(const std::string& branch_name, const std::string& after);
  virtual std::vector<std::string> get_rebase_conflict_files();
  virtual void continue_rebase();
  virtual void abort_rebase();
  bool is_rebase_in_progress();
  virtual bool stash_changes();
  // The same for the paths the pathspec names (git's syntax: ".",
  // ":(exclude)pelverin" leaves that folder in the work tree).
  virtual bool stash_changes(const std::vector<std::string>& pathspec);
  // Within the pathspec: tracked files back to HEAD (index and work tree),
  // untracked files and folders removed; ignored files stay.
  void discard_changes(const std::vector<std::string>& pathspec);
  virtual bool stash_pop();
  virtual bool has_stashed_changes();
  virtual void stash_drop();
  virtual void stage_all_resolved();
  virtual bool has_commits_ahead_of_base(const std::string& branch_name);
  bool has_local_commits_ahead_of_remote_branch(const std::string& branch_name);
  std::string get_diff();
  services::git::PullRequestData fetch_pull_request_data(std::int64_t pr_number);
  services::git::helper::CommentTree fetch_comments(std::int64_t pr_number);
  std::optional<std::string> get_commit_before_date(const std::string& date_str);
  void start_bisect_process(const std::string& bad_commit, const std::string& good_commit);
  std::string evaluate_bisect(const std::string& result);
  std::string get_current_commit();
  void reset_bisect_process();
  virtual void initialize_empty_repo();
  virtual bool is_repo_empty();
  // Whether the remote "origin" holds any branch; raises when it cannot be
  // asked (unreachable, missing).
  bool remote_has_branches();
  virtual bool has_new_commits_on_target();
  void checkout_all_files();
  void clean_untracked();
  std::vector<std::string> get_conflict_files();

  // ---- a reused clone made what a fresh clone would be ----
  // Whether the folder's ".git" is a folder: a clone that an earlier run
  // made (or left).
  bool holds_git_folder() const;
  // The git service's reused-clone steps on the folder (git_service.hpp);
  // reset_git_folder and detach_at_base take the main branch as new
  // branches do (empty: the remote's default branch), reset_git_folder the
  // hosting service's clone address without credentials, as a clone
  // records it.
  std::vector<std::string> reset_git_folder();
  std::vector<std::string> list_uncommitted_paths(const std::vector<std::string>& exclude_patterns);
  // The git service's repositories of their own in the folder, which no
  // commit carries (git_service.hpp).
  std::vector<std::string> nested_repositories();
  std::vector<std::string> abort_operations_in_progress();
  services::git::SetAside set_aside_changes(const std::string& message,
                                            const std::vector<std::string>& exclude_patterns);
  std::vector<std::string> check_out_moved_submodules();
  std::string detach_at_base();

  // ---- an operator's folder ----
  // The git service's record of the folder's uncommitted work under
  // `message` (git_service.hpp): the stash entry's commit id, absent when no
  // tracked file is changed. Runs in mock runs too: it writes to no remote.
  std::optional<std::string> record_uncommitted_work(const std::string& message);
  // The git service's look at the folder and its putting back of what
  // changed since (git_service.hpp), the paths `exclude_patterns` match
  // left out.
  services::git::FolderLook look_at_folder(const std::vector<std::string>& exclude_patterns);
  std::vector<std::string> put_back_folder(const services::git::FolderLook& look,
                                           const std::vector<std::string>& exclude_patterns);

 protected:
  // The stored main branch as the git calls take it (absent as empty).
  std::string main_branch_text() const { return main_branch.value_or(""); }
  // The main branch, or "main" when it is empty or absent.
  std::string main_branch_or_default() const;

 private:
  FolderRename rename_into_place_;
};

// Whether `folder_name` is one of the hidden siblings where a clone of
// another folder is made or removed (".<name>~cloning",
// ".<name>~being-removed"), which no repository's folder may take.
bool is_clone_work_name(std::string_view folder_name);

class RepoManagerWithNoServerPush : public RepoManager {
 public:
  using RepoManager::RepoManager;

  std::optional<std::string> create_pull_request(const std::string& local_branch_name, const std::string& title,
                                                 const std::string& body) override;
  void push_branch(const std::string& branch_name) override;
  void reply_to_comments(std::int64_t pr_number,
                         const std::vector<services::git::helper::CommentReply>& replies) override;
  std::optional<std::string> commit(const std::string& commit_message) override;
  void initialize_empty_repo() override;
  bool is_repo_empty() override;
  bool rebase_onto_main() override;
  std::vector<std::string> get_rebase_conflict_files() override;
  void continue_rebase() override;
  void abort_rebase() override;
  bool stash_changes() override;
  bool stash_changes(const std::vector<std::string>& pathspec) override;
  bool stash_pop() override;
  bool has_stashed_changes() override;
  void stash_drop() override;
  void stage_all_resolved() override;
  bool has_commits_ahead_of_base(const std::string& branch_name) override;
  bool has_new_commits_on_target() override;
};

}  // namespace rirorer::workflow
