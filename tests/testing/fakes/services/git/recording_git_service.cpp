/*
 * Stands in for the git service and the hosting client without running git or reaching a host.
 * Each operation but record_remote first writes its name and arguments as one line through record,
 * which throws if the test has set a failure for that name; only then does it give its answer.
 * Answers come from fields the test fills in, from bool_results by operation name, or are fixed
 * here. Several operations share one answer field, so setting it changes all of them. Only
 * clone_repository touches the disk.
 */
#include "testing/fakes/services/git/recording_git_service.hpp"

#include <filesystem>
#include <stdexcept>

#include "support/core/errors.hpp"

namespace rirorer::testing {
namespace {

// Shows an absent value as None, so that it differs in the record from an empty string, which
// leaves nothing between the separators.
std::string text(const std::optional<std::string>& value) { return value ? *value : "None"; }

// Writes the values in brackets without quotes: a.txt and b.txt become [a.txt, b.txt], and an
// empty list becomes [].
std::string text(const std::vector<std::string>& values) {
  std::string joined = "[";
  for (std::size_t i = 0; i < values.size(); ++i) joined += (i ? ", " : "") + values[i];
  return joined + "]";
}

// Keeps absent patterns (None) apart from an empty list of patterns ([]), so a test can check
// which of the two was passed.
std::string text(const services::git::PathPatterns& values) { return values ? text(*values) : "None"; }

}  // namespace

// Tests compare against this exact text: operation push_branch with /r, main and origin is
// recorded as push_branch(/r, main, origin), and an operation without arguments as get_username().
// Changing the separator or the brackets changes every expected call.
void CallRecorder::record(const std::string& operation, const std::vector<std::string>& args) {
  std::string call = operation + "(";
  for (std::size_t i = 0; i < args.size(); ++i) call += (i ? ", " : "") + args[i];
  // The call is added before the failure lookup, so an operation that throws still appears in
  // calls.
  calls.push_back(call + ")");
  // The entry is not used up: every later call of the operation throws again until the test
  // removes it.
  if (auto failure = failures.find(operation); failure != failures.end()) throw std::runtime_error(failure->second);
}

// Shared by the operations that return a bool. The result is looked up by the bare operation name,
// whatever the arguments, and is false when the test has set none. A failure set for the same name
// wins, because record throws before the lookup.
bool RecordingGitService::answer(const std::string& operation, const std::vector<std::string>& args) {
  record(operation, args);
  auto result = bool_results.find(operation);
  return result != bool_results.end() && result->second;
}

// ---- the git service ----

void RecordingGitService::clone_repository(const std::string& local_dir, const std::string& clone_url,
                                           const std::optional<std::string>& branch) {
  // Recorded first, so a failure set for the clone leaves no target folder behind.
  record("clone_repository", {local_dir, clone_url, text(branch)});
  // As the host service, which makes the target folder first.
  std::filesystem::create_directories(local_dir);
}

// Keeps the latest url per folder in recorded_remotes instead of adding a line to calls, so tests
// that compare the whole call list do not see it. As it skips record, a failure set under its name
// has no effect.
void RecordingGitService::record_remote(const std::string& local_dir, const std::optional<std::string>& clone_url) {
  recorded_remotes[local_dir] = clone_url;
}
void RecordingGitService::create_and_checkout_branch(const std::string& local_dir, const std::string& branch_name,
                                                     const std::string& from_branch) {
  record("create_and_checkout_branch", {local_dir, branch_name, from_branch});
}
void RecordingGitService::checkout_branch(const std::string& local_dir, const std::string& branch_name) {
  record("checkout_branch", {local_dir, branch_name});
}
// The patterns are only written down as text; nothing is matched against them.
void RecordingGitService::stage_all(const std::string& local_dir, const services::git::PathPatterns& exclude_patterns) {
  record("stage_all", {local_dir, text(exclude_patterns)});
}
void RecordingGitService::pre_stage_all(const std::string& local_dir,
                                        const services::git::PathPatterns& exclude_patterns) {
  record("pre_stage_all", {local_dir, text(exclude_patterns)});
}
void RecordingGitService::reset_index(const std::string& local_dir) { record("reset_index", {local_dir}); }
void RecordingGitService::create_commit(const std::string& local_dir, const std::string& commit_message) {
  record("create_commit", {local_dir, commit_message});
}
void RecordingGitService::amend_commit(const std::string& local_dir) { record("amend_commit", {local_dir}); }
// Gives the same foreign_commit for every folder, and goes on giving it after an amend or a new
// commit, since no operation here changes it.
std::optional<services::git::ForeignCommit> RecordingGitService::foreign_last_commit(const std::string& local_dir) {
  record("foreign_last_commit", {local_dir});
  return foreign_commit;
}
void RecordingGitService::push_branch(const std::string& local_dir, const std::string& branch_name,
                                      const std::string& remote_name) {
  record("push_branch", {local_dir, branch_name, remote_name});
}
void RecordingGitService::reset_to_origin_main(const std::string& local_dir, const std::string& remote_name,
                                               const std::string& branch_name) {
  record("reset_to_origin_main", {local_dir, remote_name, branch_name});
}
// The diff comes from text_result, which evaluate_bisect, get_current_commit and detach_at_base
// return as well. A test that needs different texts from two of them has to change the field
// between the calls.
std::string RecordingGitService::get_current_diff(const std::string& local_dir) {
  record("get_current_diff", {local_dir});
  return text_result;
}
// Shares list_result with list_modified_files, get_rebase_conflict_files, get_conflict_files and
// put_back_folder. Only the recorded name tells which of them was asked.
std::vector<std::string> RecordingGitService::get_modified_files(const std::string& local_dir) {
  record("get_modified_files", {local_dir});
  return list_result;
}
std::vector<std::string> RecordingGitService::list_modified_files(const std::string& local_dir) {
  record("list_modified_files", {local_dir});
  return list_result;
}
// The date is recorded as the string it came in and is neither parsed nor compared.
std::optional<std::string> RecordingGitService::get_commit_before_date(const std::string& local_dir,
                                                                       const std::string& date_str) {
  record("get_commit_before_date", {local_dir, date_str});
  return commit_before_date;
}
void RecordingGitService::start_bisect_process(const std::string& local_dir, const std::string& bad_commit,
                                               const std::string& good_commit) {
  record("start_bisect_process", {local_dir, bad_commit, good_commit});
}
// The verdict passed in does not steer the answer: the bisect moves on only when the test changes
// text_result.
std::string RecordingGitService::evaluate_bisect(const std::string& local_dir, const std::string& result) {
  record("evaluate_bisect", {local_dir, result});
  return text_result;
}
std::string RecordingGitService::get_current_commit(const std::string& local_dir) {
  record("get_current_commit", {local_dir});
  return text_result;
}
void RecordingGitService::reset_bisect_process(const std::string& local_dir) {
  record("reset_bisect_process", {local_dir});
}
// False unless set, so by default the repository counts as having content.
bool RecordingGitService::is_repo_empty(const std::string& local_dir) { return answer("is_repo_empty", {local_dir}); }
// Also false unless set, so a test that needs a remote with branches has to say so in
// bool_results.
bool RecordingGitService::remote_has_branches(const std::string& local_dir, const std::string& remote_name) {
  return answer("remote_has_branches", {local_dir, remote_name});
}
void RecordingGitService::initialize_empty_repo(const std::string& local_dir, const std::string& main_branch) {
  record("initialize_empty_repo", {local_dir, main_branch});
}
// Finds nothing whatever the search text; limit and top_k appear only in the record, as decimal
// numbers.
std::vector<services::git::RelatedCommit> RecordingGitService::find_related_commits_by_text(
    const std::string& local_dir, const std::string& search_text, int limit, int top_k) {
  record("find_related_commits_by_text", {local_dir, search_text, std::to_string(limit), std::to_string(top_k)});
  return {};
}
// Returns dropped_commit as the test left it; the branch and the remote are recorded but not
// looked at.
std::optional<std::string> RecordingGitService::keep_commit_the_host_dropped(const std::string& local_dir,
                                                                             const std::string& branch_name,
                                                                             const std::string& remote_name) {
  record("keep_commit_the_host_dropped", {local_dir, branch_name, remote_name});
  return dropped_commit;
}
bool RecordingGitService::rebase_commits_after(const std::string& local_dir, const std::string& branch_name,
                                               const std::string& remote_name, const std::string& after) {
  return answer("rebase_commits_after", {local_dir, branch_name, remote_name, after});
}
// False unless the test sets rebase_onto_branch to true. The conflict files and the state of the
// rebase are separate answers that do not follow from this one, so a test of a conflict sets each
// of them.
bool RecordingGitService::rebase_onto_branch(const std::string& local_dir, const std::string& target_branch,
                                             const std::string& remote_name) {
  return answer("rebase_onto_branch", {local_dir, target_branch, remote_name});
}
std::vector<std::string> RecordingGitService::get_rebase_conflict_files(const std::string& local_dir) {
  record("get_rebase_conflict_files", {local_dir});
  return list_result;
}
void RecordingGitService::continue_rebase(const std::string& local_dir) { record("continue_rebase", {local_dir}); }
void RecordingGitService::abort_rebase(const std::string& local_dir) { record("abort_rebase", {local_dir}); }
// Not linked to continue_rebase or abort_rebase: after either, the answer stays what bool_results
// holds.
bool RecordingGitService::is_rebase_in_progress(const std::string& local_dir) {
  return answer("is_rebase_in_progress", {local_dir});
}
bool RecordingGitService::stash_changes(const std::string& local_dir) { return answer("stash_changes", {local_dir}); }
// Has the same operation name as the overload without paths, so both share one result and one
// failure. The record tells them apart: stash_changes(/r) against stash_changes(/r, [a.txt]).
bool RecordingGitService::stash_changes(const std::string& local_dir, const std::vector<std::string>& pathspec) {
  return answer("stash_changes", {local_dir, text(pathspec)});
}
// Keeps no stash of its own: a pop or a drop does not change what has_stashed_changes answers.
bool RecordingGitService::stash_pop(const std::string& local_dir) { return answer("stash_pop", {local_dir}); }
bool RecordingGitService::has_stashed_changes(const std::string& local_dir) {
  return answer("has_stashed_changes", {local_dir});
}
void RecordingGitService::stash_drop(const std::string& local_dir) { record("stash_drop", {local_dir}); }
bool RecordingGitService::has_commits_ahead_of_base(const std::string& local_dir, const std::string& branch_name,
                                                    const std::string& base_branch) {
  return answer("has_commits_ahead_of_base", {local_dir, branch_name, base_branch});
}
bool RecordingGitService::has_local_commits_ahead_of_remote_branch(const std::string& local_dir,
                                                                   const std::string& branch_name,
                                                                   const std::string& remote_name) {
  return answer("has_local_commits_ahead_of_remote_branch", {local_dir, branch_name, remote_name});
}
void RecordingGitService::stage_all_resolved(const std::string& local_dir) {
  record("stage_all_resolved", {local_dir});
}
bool RecordingGitService::has_new_commits_on_target(const std::string& local_dir, const std::string& target_branch,
                                                    const std::string& remote_name) {
  return answer("has_new_commits_on_target", {local_dir, target_branch, remote_name});
}
void RecordingGitService::checkout_all_files(const std::string& local_dir) {
  record("checkout_all_files", {local_dir});
}
void RecordingGitService::clean_untracked(const std::string& local_dir) { record("clean_untracked", {local_dir}); }
void RecordingGitService::discard_changes(const std::string& local_dir, const std::vector<std::string>& pathspec) {
  record("discard_changes", {local_dir, text(pathspec)});
}
// Returns the same list as get_rebase_conflict_files, but under its own name in calls.
std::vector<std::string> RecordingGitService::get_conflict_files(const std::string& local_dir) {
  record("get_conflict_files", {local_dir});
  return list_result;
}
std::vector<std::string> RecordingGitService::reset_git_folder(const std::string& local_dir,
                                                              const std::string& origin_url,
                                                              const std::string& base_branch) {
  record("reset_git_folder", {local_dir, origin_url, base_branch});
  return git_folder_changes;
}
// Plays back a queue: each call takes the first list from uncommitted_paths, and an empty queue
// gives an empty list. With {{a.txt}, {}} set, the first call returns a.txt, the second nothing,
// and so does every later one. This lets a test show a folder that is dirty at first and clean
// afterwards.
std::vector<std::string> RecordingGitService::list_uncommitted_paths(const std::string& local_dir,
                                                                    const std::vector<std::string>& exclude_patterns) {
  // A failure thrown here leaves the queue untouched, so the next successful call still gets the
  // first list.
  record("list_uncommitted_paths", {local_dir, text(exclude_patterns)});
  if (uncommitted_paths.empty()) return {};
  // Moved out before the erase, which destroys the front element.
  std::vector<std::string> paths = std::move(uncommitted_paths.front());
  uncommitted_paths.erase(uncommitted_paths.begin());
  return paths;
}
std::vector<std::string> RecordingGitService::nested_repositories(const std::string& local_dir) {
  record("nested_repositories", {local_dir});
  return nested_folders;
}
std::vector<std::string> RecordingGitService::abort_operations_in_progress(const std::string& local_dir) {
  record("abort_operations_in_progress", {local_dir});
  return aborted_operations;
}
// Builds the result from two independent fields, so a test can pair any stash_entry with any
// stash_said.
services::git::SetAside RecordingGitService::set_aside_changes(const std::string& local_dir, const std::string& message,
                                                               const std::vector<std::string>& exclude_patterns) {
  record("set_aside_changes", {local_dir, message, text(exclude_patterns)});
  return {.entry = stash_entry, .git_said = stash_said};
}
std::vector<std::string> RecordingGitService::check_out_moved_submodules(const std::string& local_dir) {
  record("check_out_moved_submodules", {local_dir});
  // Throws core::RuntimeError, whereas a failure set by operation name comes as a plain
  // std::runtime_error from record. Code that tells the two types apart needs this field. If both
  // are set, the one from record comes first.
  if (submodule_refusal) throw core::RuntimeError(*submodule_refusal);
  return moved_submodules;
}
std::string RecordingGitService::detach_at_base(const std::string& local_dir, const std::string& base_branch) {
  record("detach_at_base", {local_dir, base_branch});
  // Lets a test raise the specific conflict type, which the failures map cannot do. The call is
  // already recorded at this point, and text_result is returned only when no conflict is set.
  if (checkout_conflict) throw services::git::CheckoutConflictError(*checkout_conflict);
  return text_result;
}
std::optional<std::string> RecordingGitService::record_uncommitted_work(const std::string& local_dir,
                                                                        const std::string& message) {
  record("record_uncommitted_work", {local_dir, message});
  return recorded_entry;
}
// The list of strings is left out of the record, so the line reads look_at_folder(/r) whatever was
// passed in it.
services::git::FolderLook RecordingGitService::look_at_folder(const std::string& local_dir,
                                                              const std::vector<std::string>&) {
  record("look_at_folder", {local_dir});
  return folder_look;
}
// Records only the folder: neither the look handed back nor the list can be checked through calls.
// The returned paths are list_result.
std::vector<std::string> RecordingGitService::put_back_folder(const std::string& local_dir,
                                                              const services::git::FolderLook&,
                                                              const std::vector<std::string>&) {
  record("put_back_folder", {local_dir});
  return list_result;
}

// ---- the hosting client ----

std::string RecordingGitApiService::get_clone_url(const std::string& repo_name) {
  record("get_clone_url", {repo_name});
  return clone_url;
}
std::string RecordingGitApiService::get_username() {
  record("get_username", {});
  return username;
}
// The same pull request for every repository and number, with head branch fix-1 and no commits or
// changed files. Only the record shows which number was asked for.
services::git::PullRequestData RecordingGitApiService::fetch_pull_request_data(const std::string& repo_name,
                                                                               std::int64_t pr_number) {
  record("fetch_pull_request_data", {repo_name, std::to_string(pr_number)});
  return {.title = "t", .body = "b", .head_branch = "fix-1", .commits = {}, .changed_files = {}};
}
// Returns pr_url as set, which may be empty of a value. The record puts the source branch before
// the target branch.
std::optional<std::string> RecordingGitApiService::create_pull_request(const std::string& repo_name,
                                                                       const std::string& source_branch,
                                                                       const std::string& target_branch,
                                                                       const std::string& title,
                                                                       const std::string& body) {
  record("create_pull_request", {repo_name, source_branch, target_branch, title, body});
  return pr_url;
}
void RecordingGitApiService::update_pull_request(const std::string& repo_name, std::int64_t pr_number,
                                                 const std::string& body) {
  record("update_pull_request", {repo_name, std::to_string(pr_number), body});
}
// No matches for any diff. A missing branch name is recorded as None, so a test can see that no
// branch was passed.
std::vector<services::git::CommitMatch> RecordingGitApiService::find_commits_by_diff(
    const std::string& git_diff, const std::string& repo_name, const std::optional<std::string>& branch_name,
    int top_k) {
  record("find_commits_by_diff", {git_diff, repo_name, text(branch_name), std::to_string(top_k)});
  return {};
}
std::vector<services::git::CommitMatch> RecordingGitApiService::search_related_commits(
    const std::string& repo_name, const std::string& search_phrase, const std::optional<std::string>& branch_name,
    int top_k) {
  record("search_related_commits", {repo_name, search_phrase, text(branch_name), std::to_string(top_k)});
  return {};
}
// The tree is chosen by repository alone; the number is recorded but does not matter for the
// answer. A repository without an entry gets a default-built tree instead of an error.
services::git::helper::CommentTree RecordingGitApiService::fetch_comments(const std::string& repo_name,
                                                                          std::int64_t pr_number) {
  record("fetch_comments", {repo_name, std::to_string(pr_number)});
  const auto tree = comment_trees.find(repo_name);
  return tree == comment_trees.end() ? services::git::helper::CommentTree() : tree->second;
}
// Records how many replies were sent, not what they say: two replies end the line with "2
// replies", and an empty list with "0 replies".
void RecordingGitApiService::reply_to_comments(const std::string& repo_name, std::int64_t pr_number,
                                               const std::vector<services::git::helper::CommentReply>& replies) {
  record("reply_to_comments", {repo_name, std::to_string(pr_number), std::to_string(replies.size()) + " replies"});
}
// The labels form one bracketed argument, as in add_labels(o/r, 7, [bug, ui]). They are not kept
// anywhere else, so remove_labels has no set to take them from and just records its own line.
void RecordingGitApiService::add_labels(const std::string& repo_name, std::int64_t pr_number,
                                        const std::vector<std::string>& labels) {
  record("add_labels", {repo_name, std::to_string(pr_number), text(labels)});
}
void RecordingGitApiService::remove_labels(const std::string& repo_name, std::int64_t pr_number,
                                           const std::vector<std::string>& labels) {
  record("remove_labels", {repo_name, std::to_string(pr_number), text(labels)});
}
void RecordingGitApiService::assign_pull_request(const std::string& repo_name, std::int64_t pr_number,
                                                 const std::vector<std::string>& assignees) {
  record("assign_pull_request", {repo_name, std::to_string(pr_number), text(assignees)});
}

}  // namespace rirorer::testing
