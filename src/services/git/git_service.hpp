#pragma once
// The one interface through which the workflow does git work on a clone of a
// customer repository. Every operation names the clone's folder first
// (`local_dir`) and works on that clone only; an implementation keeps its
// settings, per folder only the remote recorded for it (below), and the
// worker's record of what it fetched and pushed of each branch
// (branch_record.hpp), which the push's lease is taken from. All
// operations are synchronous.
//
// Failure styles, kept by every implementation:
//   Raises  the failure reaches the caller (after one log line).
//   Soft    the failure is logged and the neutral answer given instead.
//
// | operation                                | answer                  | on failure            |
// |------------------------------------------|-------------------------|-----------------------|
// | clone, branches, staging, commits, push  | nothing                 | Raises                |
// | reset_index                              | nothing                 | Soft                  |
// | foreign_last_commit                      | the commit, or absent   | Raises                |
// | get_current_diff                         | combined diff text      | Raises                |
// | get_modified_files                       | paths, each once        | Soft: empty list      |
// | list_modified_files                      | paths, each once        | Raises                |
// | is_repo_empty                            | HEAD is unborn          | Raises (host)         |
// | remote_has_branches                      | the remote lists one    | Raises                |
// | the reused-clone steps (below)           | see each                | Raises (host only)    |
// | record_uncommitted_work                  | the entry's commit id   | Raises (host only)    |
// | keep_commit_the_host_dropped             | the commit, or absent   | Raises (host only)    |
// | rebase_commits_after                     | done / stopped          | Raises (host only)    |
// | look_at_folder, put_back_folder          | see each                | Raises (host only)    |
// | has_commits_ahead_of_base and the two    | yes/no                  | Soft: false           |
// |   remote ahead/behind checks             |                         |                       |
//
// Operation arguments that have a usual value take it from the constants
// below; callers pass them explicitly.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/git/related_commit.hpp"
#include "support/core/errors.hpp"

namespace rirorer::services::git {

inline constexpr std::string_view DEFAULT_REMOTE_NAME = "origin";
inline constexpr std::string_view DEFAULT_MAIN_BRANCH = "main";
inline constexpr int DEFAULT_RELATED_COMMITS_LIMIT = 100;
inline constexpr int DEFAULT_RELATED_COMMITS_TOP_K = 5;

// The configuration the worker gives every clone of its own on top of what
// git wrote: the tree is shared with a container's user (file modes
// ignored) and made writable by all (so inode times say nothing).
struct ConfigKey {
  std::string_view key;
  std::string_view value;
};
inline constexpr std::array<ConfigKey, 2> SHARED_TREE_CONFIG{{{"core.filemode", "false"},
                                                              {"core.trustctime", "false"}}};

// A checkout that files in the work tree are in the way of: nothing was
// written.
class CheckoutConflictError : public core::RuntimeError {
 public:
  using core::RuntimeError::RuntimeError;
};

// What a set-aside made and what git said while making it.
struct SetAside {
  std::optional<std::string> entry;  // the stash entry's commit id; absent when none was made
  std::string git_said;              // git's error output, trimmed ("warning: unable to unlink ...")
  // Where git rejected the tree's `.gitmodules` (and with it every stash):
  // the name the entry holds that file under, an untracked file there.
  std::optional<std::string> gitmodules_held_as;
};

using PathPatterns = std::optional<std::vector<std::string>>;

// What a folder holds at one moment, as git sees it: enough to tell what a
// later step changed in it and to put that back.
struct FolderLook {
  std::string head_ref;  // the branch HEAD names ("refs/heads/<b>"); "" when HEAD is detached
  std::string head;      // HEAD's commit; "" before the first commit
  std::string index;     // the index's entries, as `git ls-files --stage -z` lists them
  std::string files;     // the tree of every file not ignored, as the work tree holds it
  bool operator==(const FolderLook&) const = default;
};

// A last commit that is not the service's own work, as a warning names it.
struct ForeignCommit {
  std::string short_id;
  std::string author;  // "Name <email>"
  // Committed under the service's identity though another wrote it: what the
  // service's rebase makes of someone else's commit (it keeps the author and
  // writes a new commit, with a new id, as the service's).
  bool rebased_by_the_service = false;
  bool operator==(const ForeignCommit&) const = default;
};

// Where keep_commit_the_host_dropped keeps a commit of the worker's that the
// host no longer holds: "refs/rirorer/dropped/<branch>/<commit>".
std::string dropped_commit_ref(const std::string& branch_name, const std::string& commit);

class GitService {
 public:
  virtual ~GitService() = default;

  /// Clones `clone_url` into `local_dir` (made first) and checks out `branch`,
  /// or the remote's default branch when absent.
  virtual void clone_repository(const std::string& local_dir, const std::string& clone_url,
                                const std::optional<std::string>& branch) = 0;
  /// Records the remote that every later transfer of the folder must reach:
  /// `clone_url` (the hosting service's address, its credentials dropped),
  /// or when absent, what remote "origin" of the folder leads to now; each
  /// as the operator's own configuration rewrites it. A transfer that git
  /// would send elsewhere fails, naming both addresses.
  virtual void record_remote(const std::string& local_dir, const std::optional<std::string>& clone_url) = 0;
  /// Creates `branch_name` at the newest commit of `from_branch` (the remote's
  /// copy where it can be fetched) and checks it out.
  virtual void create_and_checkout_branch(const std::string& local_dir, const std::string& branch_name,
                                          const std::string& from_branch) = 0;
  /// Checks out the local branch, or makes it from origin's branch after a fetch.
  virtual void checkout_branch(const std::string& local_dir, const std::string& branch_name) = 0;
  /// Stages the whole work tree, then takes each excluded pattern out of the index.
  virtual void stage_all(const std::string& local_dir, const PathPatterns& exclude_patterns) = 0;
  /// Records untracked files as intent-to-add so that diffs show them.
  virtual void pre_stage_all(const std::string& local_dir, const PathPatterns& exclude_patterns) = 0;
  /// Takes the intent-to-add entries out of the index; what is staged
  /// stays. Soft.
  virtual void reset_index(const std::string& local_dir) = 0;
  /// Commits the index on the current branch with the service's identity.
  virtual void create_commit(const std::string& local_dir, const std::string& commit_message) = 0;
  /// Replaces the last commit by one with the index's tree, keeping the rest.
  virtual void amend_commit(const std::string& local_dir) = 0;
  /// The last commit when it is not the service's own work: its author or
  /// its committer is not the service's identity (name and email), or it is
  /// a merge, which the service never makes. Absent when it is the
  /// service's own, or when HEAD is unborn.
  virtual std::optional<ForeignCommit> foreign_last_commit(const std::string& local_dir) = 0;
  /// Pushes the local branch to the branch of the same name on the remote,
  /// replacing it only where it still holds the commit the clone last
  /// recorded of it (refs/remotes/<remote>/<branch>: the latest fetch or
  /// push), or only creating it where none is recorded; the pushed commit is
  /// then recorded there. A remote branch that moved since refuses, named.
  virtual void push_branch(const std::string& local_dir, const std::string& branch_name,
                           const std::string& remote_name) = 0;
  /// Fetches the branch and hard-resets the current branch to <remote>/<branch>.
  virtual void reset_to_origin_main(const std::string& local_dir, const std::string& remote_name,
                                    const std::string& branch_name) = 0;
  /// Staged and unstaged changes under their headings; "" when nothing changed.
  virtual std::string get_current_diff(const std::string& local_dir) = 0;
  /// Staged, unstaged and untracked paths, each once. Soft: empty.
  virtual std::vector<std::string> get_modified_files(const std::string& local_dir) = 0;
  /// The same paths for a caller that must tell a failure from no change:
  /// raises where git cannot list them (a `.gitmodules` that git rejects).
  virtual std::vector<std::string> list_modified_files(const std::string& local_dir) = 0;
  /// The newest commit of HEAD's history not later than the date; "" when none. Soft: absent.
  virtual std::optional<std::string> get_commit_before_date(const std::string& local_dir,
                                                            const std::string& date_str) = 0;
  /// Ends any bisect, then starts one between the two commits. Soft.
  virtual void start_bisect_process(const std::string& local_dir, const std::string& bad_commit,
                                    const std::string& good_commit) = 0;
  /// Marks the commit under test "good" or "bad"; git's report.
  virtual std::string evaluate_bisect(const std::string& local_dir, const std::string& result) = 0;
  /// The full id of HEAD.
  virtual std::string get_current_commit(const std::string& local_dir) = 0;
  /// Ends the bisect in progress. Soft.
  virtual void reset_bisect_process(const std::string& local_dir) = 0;
  /// Whether the current branch has no commit yet.
  virtual bool is_repo_empty(const std::string& local_dir) = 0;
  /// Whether the remote holds any branch (`git ls-remote --heads`), asked
  /// with the credentials its pushes use; a remote that cannot be reached or
  /// is missing raises.
  virtual bool remote_has_branches(const std::string& local_dir, const std::string& remote_name) = 0;
  /// Gives an empty clone its first commit on `main_branch` and pushes it as
  /// a new branch: a remote that has the branch refuses, and the commit is
  /// taken back (no branch, no README.md) before the error goes on.
  virtual void initialize_empty_repo(const std::string& local_dir, const std::string& main_branch) = 0;
  /// At most `top_k` commits related to the text, best first. Soft: empty.
  virtual std::vector<RelatedCommit> find_related_commits_by_text(const std::string& local_dir,
                                                                  const std::string& search_text, int limit,
                                                                  int top_k) = 0;
  /// Fetches and rebases onto <remote>/<target>; false when it stopped on conflicts.
  virtual bool rebase_onto_branch(const std::string& local_dir, const std::string& target_branch,
                                  const std::string& remote_name) = 0;
  /// Paths with unresolved conflicts. Soft: empty.
  virtual std::vector<std::string> get_rebase_conflict_files(const std::string& local_dir) = 0;
  /// Stages everything and continues the rebase.
  virtual void continue_rebase(const std::string& local_dir) = 0;
  /// Aborts the rebase in progress. Soft.
  virtual void abort_rebase(const std::string& local_dir) = 0;
  /// Whether a rebase is stopped in the clone. Soft: false.
  virtual bool is_rebase_in_progress(const std::string& local_dir) = 0;
  /// Stashes all uncommitted changes; false when there was nothing to stash.
  virtual bool stash_changes(const std::string& local_dir) = 0;
  /// The same for the paths the pathspec names (git's syntax: ".",
  /// ":(exclude)pelverin" leaves that folder in the work tree).
  virtual bool stash_changes(const std::string& local_dir, const std::vector<std::string>& pathspec) = 0;
  /// Applies and drops the newest stash entry; false on conflicts. Soft: false.
  virtual bool stash_pop(const std::string& local_dir) = 0;
  /// Whether the stash holds an entry. Soft: false.
  virtual bool has_stashed_changes(const std::string& local_dir) = 0;
  /// Drops the newest stash entry. Soft.
  virtual void stash_drop(const std::string& local_dir) = 0;
  /// Whether the local branch holds commits the local base lacks. Soft: false.
  virtual bool has_commits_ahead_of_base(const std::string& local_dir, const std::string& branch_name,
                                         const std::string& base_branch) = 0;
  /// After a fetch, whether HEAD holds commits <remote>/<branch> lacks. Soft: false.
  virtual bool has_local_commits_ahead_of_remote_branch(const std::string& local_dir, const std::string& branch_name,
                                                        const std::string& remote_name) = 0;
  /// After a fetch, the commit the worker's own record shows it last pushed
  /// to the branch, when the checked-out branch holds it and the fetched
  /// <remote>/<branch> does not (the host lost it: a force-push left it
  /// out): kept reachable under dropped_commit_ref(branch, commit), and
  /// returned. Absent otherwise (nothing recorded, or a commit the host
  /// holds or HEAD lacks). Raises (host only).
  virtual std::optional<std::string> keep_commit_the_host_dropped(const std::string& local_dir,
                                                                  const std::string& branch_name,
                                                                  const std::string& remote_name) = 0;
  /// Replays onto the fetched <remote>/<branch> only the commits of HEAD
  /// that came after `after` (`git rebase --onto`): true when done, false
  /// when it stopped on conflicts, left for the caller to settle; raises on
  /// any other failure (host only).
  virtual bool rebase_commits_after(const std::string& local_dir, const std::string& branch_name,
                                    const std::string& remote_name, const std::string& after) = 0;
  /// Stages every file once conflicts are resolved.
  virtual void stage_all_resolved(const std::string& local_dir) = 0;
  /// After a fetch, whether <remote>/<target> holds commits HEAD lacks. Soft: false.
  virtual bool has_new_commits_on_target(const std::string& local_dir, const std::string& target_branch,
                                         const std::string& remote_name) = 0;
  /// Drops the unstaged changes of tracked files.
  virtual void checkout_all_files(const std::string& local_dir) = 0;
  /// Removes untracked files and folders (ignored ones stay).
  virtual void clean_untracked(const std::string& local_dir) = 0;
  /// Within the pathspec: tracked files back to HEAD in the index and the
  /// work tree, untracked files and folders removed; ignored files stay.
  virtual void discard_changes(const std::string& local_dir, const std::vector<std::string>& pathspec) = 0;
  /// Paths the status shows as unmerged.
  virtual std::vector<std::string> get_conflict_files(const std::string& local_dir) = 0;

  // ---- a reused clone made what a fresh clone would be ----
  // The worker's set-up runs these on the host before anything reads a clone
  // it reuses; the container service raises for each.

  /// Makes the clone's `.git` what a fresh clone's is: its configuration
  /// rewritten (a file put beside it, renamed over it) with only what the
  /// clone wrote (core keys, origin's fetch line, `origin_url` as
  /// remote.origin.url, the upstream of `base_branch`, or of origin/HEAD's
  /// branch for an empty one) and the worker's own SHARED_TREE_CONFIG; every
  /// hook but git's samples, `.git/info/attributes` and `.git/commondir`
  /// (which sends git to another folder's configuration, hooks and refs)
  /// removed. What it
  /// changed, one entry each, named without values (a value may hold a
  /// secret); none for a `.git` already so.
  virtual std::vector<std::string> reset_git_folder(const std::string& local_dir, const std::string& origin_url,
                                                    const std::string& base_branch) = 0;
  /// Staged, unstaged and untracked paths (an untracked folder as one entry
  /// ending in '/', unless it holds a git repository of its own: then its
  /// files one by one, and that repository as its folder; ignored files and
  /// content a submodule holds of its own are not listed), leaving out the
  /// untracked paths the patterns match: tracked changes there are listed.
  /// Raises when git fails, so that "nothing" is only ever git's own answer.
  virtual std::vector<std::string> list_uncommitted_paths(const std::string& local_dir,
                                                          const std::vector<std::string>& exclude_patterns) = 0;
  /// The untracked folders that are git repositories of their own, as git
  /// names them ("tools/nested/"): stage_all, pre_stage_all and
  /// stage_all_resolved leave them out. Raises when git fails.
  virtual std::vector<std::string> nested_repositories(const std::string& local_dir) = 0;
  /// Aborts a rebase, merge, cherry-pick, revert or am in progress; the
  /// names of the operations it aborted ("rebase", "merge", "cherry-pick",
  /// "revert", "am"), none when none was in progress. Raises when an abort
  /// fails.
  virtual std::vector<std::string> abort_operations_in_progress(const std::string& local_dir) = 0;
  /// Stashes the uncommitted changes and untracked files but the untracked
  /// ones the patterns match, under `message`, with the service's own
  /// identity; ignored files stay. Intent-to-add entries (the worker's own
  /// `add -N`) are taken out of the index first, their files kept. Where
  /// git rejects the tree's `.gitmodules` (which stops the stash), that file
  /// is stashed under another name (`gitmodules_held_as`), so that the tree
  /// gets the committed one back. git's failure is logged, not raised: part
  /// of the work may be stashed all the same, and the caller looks again at
  /// what is left.
  virtual SetAside set_aside_changes(const std::string& local_dir, const std::string& message,
                                     const std::vector<std::string>& exclude_patterns) = 0;
  /// Checks out each submodule whose checked-out commit is not the one the
  /// index records at that commit, where it holds no work of its own; the
  /// paths it checked out. Raises core::RuntimeError naming the submodule
  /// and the command that checks it out where it holds work of its own
  /// (changes of tracked files, a commit no reference holds) or git fails.
  virtual std::vector<std::string> check_out_moved_submodules(const std::string& local_dir) = 0;
  /// Detaches HEAD at the newest commit of `base_branch`, resolved as a new
  /// branch's base is (fetched; after a warning, the local copy); for an
  /// empty `base_branch`, of the branch that origin/HEAD names. No branch
  /// moves. The commit id; raises when the base cannot be resolved or
  /// checked out (a conflict: naming the files).
  virtual std::string detach_at_base(const std::string& local_dir, const std::string& base_branch) = 0;

  // ---- an operator's folder ----

  /// Records the uncommitted changes of tracked files, the index's and the
  /// work tree's apart, as a stash entry under `message` with the service's
  /// own identity, and changes no file, no index entry and no branch (`git
  /// stash create`, then `git stash store`); untracked files are not in it.
  /// `git stash apply --index <id>` brings the changes back, the staged ones
  /// staged. The entry's commit id; absent when no tracked file is changed.
  /// Raises when git fails (host only: the container service raises).
  virtual std::optional<std::string> record_uncommitted_work(const std::string& local_dir,
                                                             const std::string& message) = 0;
  /// A look at the folder that changes no file, index entry or branch
  /// (the work tree's files are read through a temporary index of the
  /// worker's own); the paths `exclude_patterns` match are left out of its
  /// files. Raises when git fails (host only: the container service raises).
  virtual FolderLook look_at_folder(const std::string& local_dir, const std::vector<std::string>& exclude_patterns) = 0;
  /// Puts back what changed since `look` (taken with the same patterns): HEAD
  /// onto the branch or commit it was at (a branch that moved since, back to
  /// the commit it held), each index entry that changed as it was, each file
  /// that changed or went as it was, each file that was not there removed.
  /// Nothing else is touched: ignored files, the excluded paths and nested
  /// repositories stay as they are. What it put back ("HEAD", then paths),
  /// none when nothing changed. Raises when git fails (host only).
  virtual std::vector<std::string> put_back_folder(const std::string& local_dir, const FolderLook& look,
                                                   const std::vector<std::string>& exclude_patterns) = 0;
};

}  // namespace rirorer::services::git
