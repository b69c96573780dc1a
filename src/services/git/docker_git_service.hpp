#pragma once
// The git service that works on a repository inside a running container:
// every git step is one `docker exec <container> git ...` in `working_dir`
// (`git -C`), or the container's default folder without one; `local_dir`
// shows only in log lines. A non-zero exit is a result, logged with both
// outputs at error level, never an error of the runner; the token is hidden
// in every logged line and raised message. The git identity is written by
// the first operation that commits or moves branches (again after a failed
// attempt).
//
// The container holds no credentials: a push or an authenticated fetch puts
// the token into the remote's URL for that one command, which follows no
// redirect (a remote that redirects fails it) and takes no rewrite of that
// URL from the container's configuration, and writes the saved URL back on
// every way out. A push is leased on what the container's clone recorded
// of the remote's branch, never forced, and sends the branch's commit
// (`push --porcelain <lease> <remote> <commit>:refs/heads/<branch>`, no
// upstream set). It counts as pushed only where git's lines show that ref
// updated to that commit at the address built for the command, without its
// credentials: the clone's configuration is the customer's code's to write
// (a push URL of the remote, a rewrite of addresses), so a push that git
// sent elsewhere, or that left the ref elsewhere, fails naming both
// addresses. Only a confirmed push records what it pushed. Only remotes on the repository's hosting
// service's web host (from its provider description), in the HTTPS or the
// git@ form, are supported; either becomes HTTPS with the token:
//
//   provider   saved remote                          for the one command
//   GITHUB     https://github.com/<p>, git@github.com:<p>   https://<token>@github.com/<p>
//   BITBUCKET  https://bitbucket.org/<p>, git@bitbucket.org:<p>
//                                                    https://x-token-auth:<token, percent-encoded>@bitbucket.org/<p>
//
// (<p> gains ".git" in the git@ form when it lacks it.)
//
// Failure styles by operation:
// | operation                                          | on failure                               |
// |----------------------------------------------------|------------------------------------------|
// | branches, staging, reset_to_origin_main, push,      | one error line, then the error goes on   |
// |   rebase, continue, stage_all_resolved, PR request  |                                          |
// | create_commit, amend_commit                        | the failure text at ERROR_UI, then raised |
// | clean_untracked, checkout_all_files, stash_changes | core::RuntimeError, no own line           |
// |   (both forms), discard_changes                    |                                          |
// | reset_index, abort_rebase, stash_drop              | a warning; returns normally              |
// | the three commit-count checks                      | false                                    |
// | get_modified_files, get_rebase_conflict_files      | empty list                               |
// | list_modified_files, nested_repositories           | raises                                   |
// | get_commit_before_date                             | absent                                   |
// | stash_pop, has_stashed_changes                     | false                                    |
// | is_repo_empty                                      | true on any failing status               |
// | remote_has_branches                                | core::Error naming git's error           |
// | the four reused-clone steps, the two steps of a    | core::RuntimeError: they run on the host |
// |   commit the host dropped                          |                                          |
// | clone, record_remote, the related-commit search    | core::NotImplementedError: the host's    |
//
// Branch and remote names pass git's name rules before they enter a command,
// so none can become an option of git. Network commands (push, fetch, the
// branch listing, the pull-request request) are killed when they outlast the
// network time limit and then fail as a non-zero exit does.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/git_provider.hpp"
#include "services/git/git_service.hpp"
#include "services/git/git_service_local.hpp"

namespace rirorer::services::git {

// The GitHub REST API's base.
inline constexpr std::string_view GITHUB_API_BASE = "https://api.github.com";

// What one command in the container gave. The texts are empty when the
// output was not captured.
struct DockerRunResult {
  int returncode = 0;
  std::string stdout_text;
  std::string stderr_text;
};

// Settings with fixed production values that tests replace.
struct DockerGitSettings {
  std::string github_api_base = std::string(GITHUB_API_BASE);
  // The hosting service of the repository: its remotes are the ones that
  // get the token.
  data::GitProvider provider = data::GitProvider::GITHUB;
  // How long a push, fetch or API request may run before the `docker`
  // client's tree is killed.
  std::chrono::nanoseconds network_time_limit = DEFAULT_GIT_TIME_LIMIT;
  // The worker's record of what it fetched and pushed, shared with the
  // repository's host service (branch_record.hpp): the push's lease, never
  // the clone's remote-tracking reference, which any fetch moves (the
  // container's git through the mount too). Null: one for this service alone.
  std::shared_ptr<BranchRecord> branch_record = nullptr;
};

class DockerGitService : public GitService {
 public:
  // Stores the values and registers the token as a secret; runs nothing.
  DockerGitService(std::string author_name, std::string author_email, std::string personal_access_token,
                   std::string container_name, std::optional<std::string> working_dir = std::nullopt,
                   DockerGitSettings settings = {});

  const std::string& author_name() const { return author_name_; }
  const std::string& author_email() const { return author_email_; }
  const std::string& personal_access_token() const { return personal_access_token_; }
  const std::string& container_name() const { return container_name_; }
  const std::optional<std::string>& working_dir() const { return working_dir_; }

  // `docker exec <container> <command>`, a git command with `-C
  // <working_dir>` when one is set. Errors only when `docker` cannot start.
  DockerRunResult run_command(const std::vector<std::string>& command, bool capture_output = true);

  // Writes user.name and user.email into the container's repository.
  // core::Error naming the setting and git's error output, logged first.
  void setup_git_config();

  // ---- the interface ----
  void clone_repository(const std::string& local_dir, const std::string& clone_url,
                        const std::optional<std::string>& branch) override;
  void record_remote(const std::string& local_dir, const std::optional<std::string>& clone_url) override;
  void create_and_checkout_branch(const std::string& local_dir, const std::string& branch_name,
                                  const std::string& from_branch) override;
  void checkout_branch(const std::string& local_dir, const std::string& branch_name) override;
  void stage_all(const std::string& local_dir, const PathPatterns& exclude_patterns) override;
  void pre_stage_all(const std::string& local_dir, const PathPatterns& exclude_patterns) override;
  std::vector<std::string> nested_repositories(const std::string& local_dir) override;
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

  // ---- the container service's own ----
  // Amends with the service's author; keeps the message when `no_edit`.
  void amend_commit(const std::string& local_dir, bool no_edit);
  // is_rebase_in_progress without a folder.
  bool is_rebase_in_progress();
  // Opens a pull request through the REST API with `curl` in the container;
  // its web address. core::Error, logged first, for an error answer of the
  // API, an answer without the address, one that is no JSON, or a failed
  // `curl`.
  std::string create_pull_request(const std::string& repo_name, const std::string& source_branch,
                                  const std::string& target_branch, const std::string& title,
                                  const std::string& body);
  // The current branch ("" on a detached head) and the short status listing, trimmed.
  std::string get_current_branch();
  std::string check_git_status();
  // The container has no commit search: both always answer an empty list.
  std::vector<RelatedCommit> find_commits_by_diff(const std::string& local_dir, const std::string& git_diff,
                                                  const std::string& repo_name,
                                                  const std::optional<std::string>& branch_name, int top_k);
  std::vector<RelatedCommit> search_related_commits(const std::string& local_dir, const std::string& search_phrase,
                                                    const std::optional<std::string>& branch_name, int top_k);

 protected:
  // The one place a process starts; a subclass may wrap it (to watch or
  // interrupt commands) and must hand the command on unchanged.
  virtual DockerRunResult execute(const std::vector<std::string>& docker_argv, bool capture_output,
                                  std::optional<std::chrono::nanoseconds> time_limit);

 private:
  // The argv of `docker exec` for the command, with the -C rule applied.
  std::vector<std::string> docker_argv(const std::vector<std::string>& command) const;
  // run_command with the network time limit.
  DockerRunResult run_network_command(const std::vector<std::string>& command);
  DockerRunResult run_logged(const std::vector<std::string>& command, bool capture_output,
                             std::optional<std::chrono::nanoseconds> time_limit);
  void ensure_git_configured();
  // Both stash forms: the whole tree (null) or the pathspec.
  bool stash_paths(const std::vector<std::string>* pathspec);
  // The text with every occurrence of the token hidden.
  std::string hide_token(std::string_view text) const;
  // Throws core::Error (or core::RuntimeError) with the token hidden.
  [[noreturn]] void fail(const std::string& message) const;
  [[noreturn]] void fail_runtime(const std::string& message) const;

  // Puts the token into the remote's URL, runs the network command with
  // that URL's address (without its credentials), and writes the saved URL
  // back however the command ends. `strict` (the push) fails when the
  // authenticated URL cannot be set.
  void with_authenticated_remote(const std::string& remote_name, bool strict,
                                 const std::function<void(const std::string&)>& network_command);
  // git push --porcelain <lease> <remote> <commit>:<ref> through the token
  // URL: git's result when it failed; core::Error naming both addresses when
  // git names another address than `address` or no update of `ref` at
  // `commit` there.
  DockerRunResult push_by_commit(const std::string& local_dir, const std::string& lease,
                                 const std::string& remote_name, const std::string& ref,
                                 const std::optional<std::string>& commit, const std::string& address);
  // `local_dir` is the clone's folder as the host names it: the branch
  // record's name of the remote (BranchRecord::remote_of).
  void fetch_with_auth(const std::string& local_dir, const std::string& remote_name, const std::string& branch);
  // git <git_arguments...> as a network command while the remote's URL
  // carries the token, following no redirect.
  DockerRunResult run_with_token(const std::vector<std::string>& git_arguments);
  // The saved URL of the remote and its authenticated form.
  std::pair<std::string, std::string> authenticated_url(const std::string& remote_name, bool log_saved_url);
  bool count_is_positive(const std::vector<std::string>& rev_list_command, std::string* count_text);
  // The commit the reference peels to in the container's repository; absent
  // when it names none.
  std::optional<std::string> reference_commit(const std::string& reference);

  std::string get_staged_diff_with_git();
  std::string get_unstaged_diff_with_git();
  std::string run_checked(const std::vector<std::string>& command, const std::string& failure_prefix);

  std::string author_name_;
  std::string author_email_;
  std::string personal_access_token_;
  std::string container_name_;
  std::optional<std::string> working_dir_;
  DockerGitSettings settings_;
  bool git_configured_ = false;
  // The remote's URL with the token while one command uses it; empty
  // otherwise.
  std::string token_url_;
};

}  // namespace rirorer::services::git
