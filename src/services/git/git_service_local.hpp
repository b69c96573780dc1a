#pragma once
// The git service on the worker's own disk. Local work (references, branches,
// checkout, the index, commits, diffs, merge bases) goes through libgit2;
// the `git` program does the status listings, the intent-to-add and
// restore steps, and every network transfer (clone, fetch, push).
//
// Who answers the remote's credential request, by remote strategy:
//
// | transfer                                          | PAT   | HOST  |
// |---------------------------------------------------|-------|-------|
// | clone                                             | token | token |
// | fetch of origin for a branch found only there     | token | host  |
// | fetch of a new branch's base                      | token | host  |
// | fetch before resets, rebases, ahead/behind checks | token | host  |
// | last fall-back fetch of origin for a base branch  | token | token |
// | push                                              | token | host  |
//
// "token": user "git" with the personal access token (nothing when there is
// none); "host": the host's own git set-up. See detail/git_commands.hpp.
//
// Every transfer of a folder goes to the remote recorded for it
// (record_remote; a folder never recorded is recorded at its first
// transfer, as its origin leads then): before git starts, the address git
// would use is compared with the record, and a difference fails the
// operation naming both, on either road. A push is made by commit and then
// confirmed by git's porcelain lines: another address among them, or no
// update of the branch to that commit on the record, fails it naming both.
//
// Branch names that come from outside are checked against git's rule for
// branch names before they reach a refspec or an argument vector; a bad one
// fails the operation as any other failure of it does.
//
// The history operations (bisect, the commit before a date, the
// related-commit search, rebase and its conflicts, stash) run the `git`
// program only, and match git's English texts where they read its answers.
//
// Each operation opens the repository anew; the service holds only its
// settings, the record of each folder's remote and the branch record it
// shares with the repository's container services.
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/git_remote_strategy.hpp"
#include "services/git/branch_record.hpp"
#include "services/git/detail/git_commands.hpp"
#include "services/git/git_service.hpp"

namespace rirorer::git {
class Repository;
}

namespace rirorer::services::git {

// How long one `git` command may run before its tree is killed.
inline constexpr std::chrono::minutes DEFAULT_GIT_TIME_LIMIT{10};

class GitServiceLocal final : public GitService {
 public:
  // Stores the settings and registers the token as a secret, so that no log
  // line shows it; touches neither disk nor network. `token_user` is the
  // user name the token is sent with. `branch_record` is the worker's
  // record of what it fetched and pushed (branch_record.hpp); a null one is
  // kept in memory for this service alone.
  GitServiceLocal(std::string author_name, std::string author_email, std::optional<std::string> personal_access_token,
                  data::GitRemoteStrategy git_remote_strategy = data::GitRemoteStrategy::PAT,
                  std::chrono::nanoseconds git_time_limit = DEFAULT_GIT_TIME_LIMIT,
                  std::string token_user = std::string(DEFAULT_TOKEN_USER),
                  std::shared_ptr<BranchRecord> branch_record = nullptr);

  const std::string& author_name() const { return author_name_; }
  const std::string& author_email() const { return author_email_; }
  data::GitRemoteStrategy git_remote_strategy() const { return git_remote_strategy_; }
  const std::string& token_user() const { return commands_.token_user(); }

  void clone_repository(const std::string& local_dir, const std::string& clone_url,
                        const std::optional<std::string>& branch) override;
  void record_remote(const std::string& local_dir, const std::optional<std::string>& clone_url) override;
  void create_and_checkout_branch(const std::string& local_dir, const std::string& branch_name,
                                  const std::string& from_branch) override;
  void checkout_branch(const std::string& local_dir, const std::string& branch_name) override;
  void stage_all(const std::string& local_dir, const PathPatterns& exclude_patterns) override;
  void pre_stage_all(const std::string& local_dir, const PathPatterns& exclude_patterns) override;
  void reset_index(const std::string& local_dir) override;
  void create_commit(const std::string& local_dir, const std::string& commit_message) override;
  void amend_commit(const std::string& local_dir) override;
  std::optional<ForeignCommit> foreign_last_commit(const std::string& local_dir) override;
  void push_branch(const std::string& local_dir, const std::string& branch_name,
                   const std::string& remote_name) override;
  void reset_to_origin_main(const std::string& local_dir, const std::string& remote_name,
                            const std::string& branch_name) override;
  std::string get_current_diff(const std::string& local_dir) override;
  std::vector<std::string> get_modified_files(const std::string& local_dir) override;
  std::vector<std::string> list_modified_files(const std::string& local_dir) override;
  std::optional<std::string> get_commit_before_date(const std::string& local_dir, const std::string& date_str) override;
  void start_bisect_process(const std::string& local_dir, const std::string& bad_commit,
                            const std::string& good_commit) override;
  std::string evaluate_bisect(const std::string& local_dir, const std::string& result) override;
  std::string get_current_commit(const std::string& local_dir) override;
  void reset_bisect_process(const std::string& local_dir) override;
  bool is_repo_empty(const std::string& local_dir) override;
  bool remote_has_branches(const std::string& local_dir, const std::string& remote_name) override;
  void initialize_empty_repo(const std::string& local_dir, const std::string& main_branch) override;
  std::vector<RelatedCommit> find_related_commits_by_text(const std::string& local_dir, const std::string& search_text,
                                                          int limit, int top_k) override;
  bool rebase_onto_branch(const std::string& local_dir, const std::string& target_branch,
                          const std::string& remote_name) override;
  std::vector<std::string> get_rebase_conflict_files(const std::string& local_dir) override;
  void continue_rebase(const std::string& local_dir) override;
  void abort_rebase(const std::string& local_dir) override;
  bool is_rebase_in_progress(const std::string& local_dir) override;
  bool stash_changes(const std::string& local_dir) override;
  bool stash_changes(const std::string& local_dir, const std::vector<std::string>& pathspec) override;
  bool stash_pop(const std::string& local_dir) override;
  bool has_stashed_changes(const std::string& local_dir) override;
  void stash_drop(const std::string& local_dir) override;
  bool has_commits_ahead_of_base(const std::string& local_dir, const std::string& branch_name,
                                 const std::string& base_branch) override;
  bool has_local_commits_ahead_of_remote_branch(const std::string& local_dir, const std::string& branch_name,
                                                const std::string& remote_name) override;
  std::optional<std::string> keep_commit_the_host_dropped(const std::string& local_dir, const std::string& branch_name,
                                                          const std::string& remote_name) override;
  bool rebase_commits_after(const std::string& local_dir, const std::string& branch_name,
                            const std::string& remote_name, const std::string& after) override;
  void stage_all_resolved(const std::string& local_dir) override;
  bool has_new_commits_on_target(const std::string& local_dir, const std::string& target_branch,
                                 const std::string& remote_name) override;
  void checkout_all_files(const std::string& local_dir) override;
  void clean_untracked(const std::string& local_dir) override;
  void discard_changes(const std::string& local_dir, const std::vector<std::string>& pathspec) override;
  std::vector<std::string> get_conflict_files(const std::string& local_dir) override;
  std::vector<std::string> reset_git_folder(const std::string& local_dir, const std::string& origin_url,
                                            const std::string& base_branch) override;
  std::vector<std::string> list_uncommitted_paths(const std::string& local_dir,
                                                  const std::vector<std::string>& exclude_patterns) override;
  std::vector<std::string> nested_repositories(const std::string& local_dir) override;
  std::vector<std::string> abort_operations_in_progress(const std::string& local_dir) override;
  SetAside set_aside_changes(const std::string& local_dir, const std::string& message,
                             const std::vector<std::string>& exclude_patterns) override;
  std::vector<std::string> check_out_moved_submodules(const std::string& local_dir) override;
  std::string detach_at_base(const std::string& local_dir, const std::string& base_branch) override;
  std::optional<std::string> record_uncommitted_work(const std::string& local_dir,
                                                     const std::string& message) override;
  FolderLook look_at_folder(const std::string& local_dir, const std::vector<std::string>& exclude_patterns) override;
  std::vector<std::string> put_back_folder(const std::string& local_dir, const FolderLook& look,
                                           const std::vector<std::string>& exclude_patterns) override;

 private:
  // The stash `command`, once more with a `.gitmodules` that git rejects
  // under another name where that stopped it; what it made (an entry newer
  // than `before`).
  SetAside stash_with_gitmodules_held(const std::string& local_dir, const std::vector<std::string>& command,
                                      const std::optional<std::string>& before);
  using Repository = ::rirorer::git::Repository;

  // Credentials of a transfer whose road follows the remote strategy.
  RemoteCredentials strategy_credentials() const;
  bool uses_host_git() const { return git_remote_strategy_ == data::GitRemoteStrategy::HOST; }

  // The remote recorded for the folder; a folder never recorded (an
  // operator's checkout the clone step did not take) is recorded as its
  // origin leads now, at the service's first transfer there.
  RecordedRemote recorded_remote(const std::string& local_dir) const;
  // git <cmd> with the credentials, once the address that `remote` (a
  // remote's name, or a URL for a fetch) leads a fetch or push to is
  // `expected`; GitCommandError naming both addresses, and the repository's
  // own keys that can lead elsewhere, when it is not.
  enum class Direction { Fetch, Push };
  void require_recorded_address(const std::string& local_dir, Direction direction, const std::string& remote,
                                const std::string& expected) const;
  std::string transfer_to(const std::string& local_dir, Direction direction, const std::string& remote,
                          const std::string& expected, const std::vector<std::string>& cmd,
                          RemoteCredentials credentials) const;
  // The same to the recorded address of remote `remote_name`.
  std::string transfer_to_recorded(const std::string& local_dir, Direction direction, const std::string& remote_name,
                                   const std::vector<std::string>& cmd, RemoteCredentials credentials) const;

  // Fetches <remote>/<branch> into refs/remotes/<remote>/<branch>: under HOST
  // from the remote itself, otherwise from the HTTPS form of origin's URL.
  void fetch_remote(const Repository& repo, const std::string& branch_name, const std::string& remote_name) const;
  // The worker's record of what its fetch of the branch just saw there.
  void record_fetched(const Repository& repo, const std::string& branch_name, const std::string& remote_name) const;
  // The commit of the branch: the local branch, else the cached origin
  // reference, else that reference after a fetch of origin.
  std::string resolve_branch_to_commit(const Repository& repo, const std::string& branch_name) const;
  void fetch_base_branch(const Repository& repo, const std::string& local_dir, const std::string& branch_name,
                          const std::string& remote_name) const;
  // The newest commit of the base on the remote, else resolve_branch_to_commit.
  std::string resolve_base_commit_latest(const Repository& repo, const std::string& local_dir,
                                          const std::string& from_branch, const std::string& remote_name) const;
  std::pair<std::string, std::string> get_diff_with_libgit2(const std::string& local_dir) const;
  std::pair<std::string, std::string> get_diff_with_git_command(const std::string& local_dir) const;
  std::string get_staged_diff_with_git(const std::string& local_dir, const std::string& git_status) const;
  std::string get_unstaged_diff_with_git(const std::string& local_dir, const std::string& git_status) const;
  std::string run_git(const std::string& repo_local_dir, const std::vector<std::string>& cmd) const;
  // `git push --porcelain <options> <remote_name> <commit>:<ref>` to the
  // recorded push address (the check first), confirmed by git's own lines:
  // GitCommandError naming both addresses when git says it pushed to
  // another, and naming the ref and the commit when git names no update of
  // the ref to that commit there. Without a commit, the local `ref` is
  // pushed by name and git's failure is the answer. On the token road a
  // push address that the operator's rewrite made one the token cannot
  // reach fails naming that key and host mode.
  void push_confirmed(const std::string& local_dir, const std::string& remote_name,
                      const std::vector<std::string>& options, const std::string& ref,
                      const std::optional<std::string>& commit, RemoteCredentials credentials) const;
  // The push of the local branch under the lease of the worker's own
  // record of the remote's branch (never the clone's remote-tracking
  // reference, which any fetch there moves), then the record of the pushed
  // commit, once git reports the branch updated. A refused lease fails
  // naming the branch.
  void push_with_lease(const std::string& local_dir, const std::string& branch_name, const std::string& remote_name,
                       RemoteCredentials credentials) const;
  // Whether the remote has the branch, asked after a refused lease, whose
  // words read the same whether the branch moved or went; true when the
  // remote cannot be asked.
  bool host_has_branch(const std::string& local_dir, const std::string& branch_name, const std::string& remote_name,
                       RemoteCredentials credentials) const;
  // The first commit's push, which may only create the branch: a remote that
  // has it refuses ("stale info"), whatever was asked of it before.
  void push_first_commit(const std::string& local_dir, const std::string& branch) const;
  // Takes the first commit back after a failed push: no branch, HEAD on the
  // branch it named before (`head_before`), an empty index, no README.md.
  // A failure here is logged; the push's error is the one that goes on.
  void take_back_first_commit(const std::string& local_dir, const std::string& head_before,
                              const std::string& branch_ref) const;
  // Both stash forms: the whole tree (null) or the pathspec.
  bool stash_paths(const std::string& local_dir, const std::vector<std::string>* pathspec);
  // Called while a rebase's failure `error` is handled: false when the
  // rebase stopped on conflicts (left as git left it), else the failure
  // goes on (rethrown).
  bool rebase_stopped(const std::string& local_dir, const core::RuntimeError& error);

  // Steps of the related-commit search (git_history_search.cpp).
  std::set<std::string> grep_message_hits(const std::string& local_dir, const std::vector<std::string>& search_terms,
                                          const std::string& count_arg) const;
  std::vector<RelatedCommit> score_candidates(const std::string& local_dir, const std::string& search_text,
                                              const std::vector<std::string>& search_terms,
                                              const std::vector<std::string>& candidates,
                                              const std::set<std::string>& grep_hits) const;
  // The record of one commit without score and patch; absent when git fails
  // or the commit has no message.
  std::optional<RelatedCommit> get_commit_info_for_scoring(const std::string& local_dir, const std::string& sha) const;
  // The commit's patch, cut to `max_size` characters; "" when git fails.
  std::string get_commit_diff(const std::string& local_dir, const std::string& sha, std::size_t max_size) const;
  // `args` after the options that make the commits git writes the service's
  // (author and committer), never the host's settings: a set-aside entry, a
  // rebased commit, which the amend rule then still knows as the worker's.
  std::vector<std::string> as_the_service(std::vector<std::string> args) const;

  std::string author_name_;
  std::string author_email_;
  std::optional<std::string> personal_access_token_;
  data::GitRemoteStrategy git_remote_strategy_;
  GitCommands commands_;
  std::shared_ptr<BranchRecord> branch_record_;
  mutable std::mutex records_mutex_;
  mutable std::map<std::string, RecordedRemote> records_;  // by folder
};

}  // namespace rirorer::services::git
