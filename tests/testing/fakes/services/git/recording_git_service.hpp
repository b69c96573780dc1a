/*
 * Stands in for the git service and the hosting client in tests, without doing their work. Both
 * classes inherit a recorder, so each object carries its own call log and its own table of
 * failures. A test fills the public result fields, runs the code under test, then compares the
 * log. Because the two logs are separate, neither shows how git calls and hosting calls were
 * interleaved. The fields are plain members with no lock, so calls from several threads need
 * ordering by the test.
 */
#pragma once
// A git service and a hosting client that only record: each call is kept as
// "operation(arg, arg, ...)" (absent values as "None", lists as [a, b]) and
// answered from the settable results; an operation named in `failures`
// raises a std::runtime_error with its message instead.
//
//   auto git = std::make_shared<RecordingGitService>();
//   git->bool_results["rebase_onto_branch"] = true;
//   ... manager.rebase_onto_main() ...
//   EXPECT_THAT(git->calls, ElementsAre("rebase_onto_branch(/w/app, main, origin)"));
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/git/hosting/git_api_service.hpp"
#include "services/git/git_service.hpp"
#include "services/git/helper/github_comments_api_handler.hpp"

namespace rirorer::testing {

// A public base of both fakes, which is why a test can write git->calls and git->failures
// directly. Operations are named by plain strings, so the spelling used when recording and the one
// used in a test have to agree.
struct CallRecorder {
  // Kept in call order with repeats, so comparing the whole list also proves that no further
  // recorded call was made.
  std::vector<std::string> calls;
  // The key is the bare operation name, without arguments: failures["push_branch"] = "rejected"
  // fails a push of whatever branch or folder. As the call is recorded before the raise, a failed
  // attempt still appears in calls.
  std::map<std::string, std::string> failures;  // operation -> error message
  // Records the call, then raises when the operation is set to fail.
  void record(const std::string& operation, const std::vector<std::string>& args);
};

// Code under test holds this as a GitService, through which the recorder and the result fields are
// out of reach, so the test has to keep a pointer of this concrete type. No repository is
// modelled: one operation does not change what another answers, and a scenario is built by setting
// each answer it needs.
class RecordingGitService : public services::git::GitService, public CallRecorder {
 public:
  // Keyed by operation alone, so the folder and other arguments make no difference. Setting
  // "rebase_onto_branch" to true leaves "is_rebase_in_progress" at false, and a misspelled key
  // goes unnoticed because the real name still answers false.
  std::map<std::string, bool> bool_results;  // operation -> answer (false when unset)
  // Serves the list operations that have no field of their own, so get_modified_files and
  // get_conflict_files give the same paths unless the test changes this between the calls.
  std::vector<std::string> list_result;      // every list answer
  // Shared by operations as different as get_current_diff and get_current_commit. Code that
  // compares the current commit before and after a step sees no movement unless the test changes
  // the text in between.
  std::string text_result;                   // every text answer
  // Absent until set, so by default get_commit_before_date finds no commit.
  std::optional<std::string> commit_before_date;
  // The answers of list_uncommitted_paths, one per call in order; none once used up.
  std::vector<std::vector<std::string>> uncommitted_paths;
  std::vector<std::string> aborted_operations;  // abort_operations_in_progress's answer
  std::vector<std::string> nested_folders;      // nested_repositories's answer
  // Separate from stash_said, so a test can pair an absent entry with a message from git, or an
  // entry with no message.
  std::optional<std::string> stash_entry;       // set_aside_changes's answer
  std::string stash_said;                       // and what git said making it
  // Absent by default, the answer for a folder where no work was recorded.
  std::optional<std::string> recorded_entry;    // record_uncommitted_work's answer
  std::optional<std::string> dropped_commit;    // keep_commit_the_host_dropped's answer
  std::vector<std::string> git_folder_changes;  // reset_git_folder's answer
  std::vector<std::string> moved_submodules;    // check_out_moved_submodules's answer
  // Set: check_out_moved_submodules raises core::RuntimeError, detach_at_base
  // CheckoutConflictError, with this text.
  std::optional<std::string> submodule_refusal;
  // Needed beside failures because that table raises a plain std::runtime_error, which a handler
  // for CheckoutConflictError would not catch.
  std::optional<std::string> checkout_conflict;
  // Absent by default, so the last commit does not count as foreign unless a test says so.
  std::optional<services::git::ForeignCommit> foreign_commit;  // foreign_last_commit's answer
  // What record_remote was told, by folder: kept apart from the calls, as
  // it does no git work.
  std::map<std::string, std::optional<std::string>> recorded_remotes;

  // An absent branch stays visible in the log: clone_repository(/w/app, url, None).
  void clone_repository(const std::string& local_dir, const std::string& clone_url,
                        const std::optional<std::string>& branch) override;
  // Look in recorded_remotes, not in calls. A folder reported without a URL has a key with an
  // absent value, while a folder never reported has no key, so test with find or count: operator[]
  // would insert the key. The map holds one value per folder and cannot show how often it was
  // reported.
  void record_remote(const std::string& local_dir, const std::optional<std::string>& clone_url) override;
  void create_and_checkout_branch(const std::string& local_dir, const std::string& branch_name,
                                  const std::string& from_branch) override;
  void checkout_branch(const std::string& local_dir, const std::string& branch_name) override;
  void stage_all(const std::string& local_dir, const services::git::PathPatterns& exclude_patterns) override;
  void pre_stage_all(const std::string& local_dir, const services::git::PathPatterns& exclude_patterns) override;
  void reset_index(const std::string& local_dir) override;
  void create_commit(const std::string& local_dir, const std::string& commit_message) override;
  void amend_commit(const std::string& local_dir) override;
  std::optional<services::git::ForeignCommit> foreign_last_commit(const std::string& local_dir) override;
  // Takes the branch before the remote, the reverse of reset_to_origin_main. Both are strings, so
  // a swap compiles and shows only in the recorded arguments.
  void push_branch(const std::string& local_dir, const std::string& branch_name,
                   const std::string& remote_name) override;
  void reset_to_origin_main(const std::string& local_dir, const std::string& remote_name,
                            const std::string& branch_name) override;
  std::string get_current_diff(const std::string& local_dir) override;
  std::vector<std::string> get_modified_files(const std::string& local_dir) override;
  std::vector<std::string> list_modified_files(const std::string& local_dir) override;
  std::optional<std::string> get_commit_before_date(const std::string& local_dir,
                                                    const std::string& date_str) override;
  // The bad commit comes before the good one. Both are strings, so only the recorded order reveals
  // a swap.
  void start_bisect_process(const std::string& local_dir, const std::string& bad_commit,
                            const std::string& good_commit) override;
  std::string evaluate_bisect(const std::string& local_dir, const std::string& result) override;
  std::string get_current_commit(const std::string& local_dir) override;
  void reset_bisect_process(const std::string& local_dir) override;
  bool is_repo_empty(const std::string& local_dir) override;
  bool remote_has_branches(const std::string& local_dir, const std::string& remote_name) override;
  void initialize_empty_repo(const std::string& local_dir, const std::string& main_branch) override;
  std::vector<services::git::RelatedCommit> find_related_commits_by_text(const std::string& local_dir,
                                                                         const std::string& search_text, int limit,
                                                                         int top_k) override;
  // No field tracks a rebase. A conflict is scripted in pieces: false here, true for
  // is_rebase_in_progress, and the conflicting paths in list_result.
  bool rebase_onto_branch(const std::string& local_dir, const std::string& target_branch,
                          const std::string& remote_name) override;
  std::vector<std::string> get_rebase_conflict_files(const std::string& local_dir) override;
  void continue_rebase(const std::string& local_dir) override;
  void abort_rebase(const std::string& local_dir) override;
  bool is_rebase_in_progress(const std::string& local_dir) override;
  bool stash_changes(const std::string& local_dir) override;
  // Both overloads are overridden, since declaring just one would hide the other for callers that
  // use this concrete type.
  bool stash_changes(const std::string& local_dir, const std::vector<std::string>& pathspec) override;
  bool stash_pop(const std::string& local_dir) override;
  // Not linked to stash_changes or stash_pop, as no stash is modelled; the test sets this answer
  // itself.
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
  // The script advances per call, not per folder. With uncommitted_paths set to {{"a.txt"}, {}},
  // the first call answers a.txt, the second nothing, and later ones nothing as well. Code that
  // visits two folders uses up entries in the order of its visits, so an added call shifts the
  // answers after it.
  std::vector<std::string> list_uncommitted_paths(const std::string& local_dir,
                                                  const std::vector<std::string>& exclude_patterns) override;
  std::vector<std::string> nested_repositories(const std::string& local_dir) override;
  std::vector<std::string> abort_operations_in_progress(const std::string& local_dir) override;
  services::git::SetAside set_aside_changes(const std::string& local_dir, const std::string& message,
                                           const std::vector<std::string>& exclude_patterns) override;
  std::vector<std::string> check_out_moved_submodules(const std::string& local_dir) override;
  std::string detach_at_base(const std::string& local_dir, const std::string& base_branch) override;
  std::optional<std::string> record_uncommitted_work(const std::string& local_dir,
                                                     const std::string& message) override;
  // Default-constructed until a test sets it.
  services::git::FolderLook folder_look;  // look_at_folder's answer
  // put_back_folder answers list_result.
  services::git::FolderLook look_at_folder(const std::string& local_dir,
                                           const std::vector<std::string>& exclude_patterns) override;
  // The caller hands the look back in, but the answer does not depend on it. It shares list_result
  // with the other list operations, so paths set for get_conflict_files come back from here too.
  std::vector<std::string> put_back_folder(const std::string& local_dir, const services::git::FolderLook& look,
                                           const std::vector<std::string>& exclude_patterns) override;

 private:
  // The operation name passed here must be spelled as tests spell it in bool_results and failures,
  // both of which are looked up by string.
  bool answer(const std::string& operation, const std::vector<std::string>& args);
};

// Unlike the git fake, this one starts with usable answers, so a test sets only what it cares
// about. The using-declarations are needed because overriding one overload hides the base's other
// overloads of that name for callers that use this concrete type.
class RecordingGitApiService : public services::git::GitApiService, public CallRecorder {
 public:
  using services::git::GitApiService::find_commits_by_diff;
  using services::git::GitApiService::search_related_commits;

  // One value for whatever repository name is asked for. The .invalid domain is reserved and never
  // resolves, so a URL that slips through to a real client reaches no host.
  std::string clone_url = "https://example.invalid/o/r.git";
  std::string username = "me";
  // Reset it to have create_pull_request answer none; use failures to have it raise instead. The
  // two take different paths in the caller.
  std::optional<std::string> pr_url = "https://example.invalid/o/r/pull/7";
  // fetch_comments' answer per repository name (an empty tree for others).
  std::map<std::string, services::git::helper::CommentTree> comment_trees;

  std::string get_clone_url(const std::string& repo_name) override;
  std::string get_username() override;
  services::git::PullRequestData fetch_pull_request_data(const std::string& repo_name, std::int64_t pr_number) override;
  std::optional<std::string> create_pull_request(const std::string& repo_name, const std::string& source_branch,
                                                 const std::string& target_branch, const std::string& title,
                                                 const std::string& body) override;
  void update_pull_request(const std::string& repo_name, std::int64_t pr_number, const std::string& body) override;
  std::vector<services::git::CommitMatch> find_commits_by_diff(const std::string& git_diff,
                                                               const std::string& repo_name,
                                                               const std::optional<std::string>& branch_name,
                                                               int top_k) override;
  std::vector<services::git::CommitMatch> search_related_commits(const std::string& repo_name,
                                                                 const std::string& search_phrase,
                                                                 const std::optional<std::string>& branch_name,
                                                                 int top_k) override;
  // Chosen by repository name only, so two pull requests of one repository get the same tree; the
  // number shows up just in the recorded call.
  services::git::helper::CommentTree fetch_comments(const std::string& repo_name, std::int64_t pr_number) override;
  void reply_to_comments(const std::string& repo_name, std::int64_t pr_number,
                         const std::vector<services::git::helper::CommentReply>& replies) override;
  // The labels are recorded as one bracketed argument, as in add_labels(o/r, 7, [bug, ui]), so
  // their order matters when comparing.
  void add_labels(const std::string& repo_name, std::int64_t pr_number, const std::vector<std::string>& labels) override;
  void remove_labels(const std::string& repo_name, std::int64_t pr_number,
                     const std::vector<std::string>& labels) override;
  void assign_pull_request(const std::string& repo_name, std::int64_t pr_number,
                           const std::vector<std::string>& assignees) override;
};

}  // namespace rirorer::testing
