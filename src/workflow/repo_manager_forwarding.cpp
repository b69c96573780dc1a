// The branch, rebase, stash, history and empty-repository operations of the
// repository manager, and the mock manager's replacements.
#include "services/git/remote_url.hpp"
#include "support/core/pytext.hpp"
#include "workflow/repo_manager.hpp"
#include "workflow/repo_manager_detail.hpp"

namespace rirorer::workflow {
namespace {

using detail::repo_manager_logger;

// The debug lines below write "origin" by hand, while the git calls pass this constant, so a
// change of the constant has to be carried into those texts too.
const std::string ORIGIN(services::git::DEFAULT_REMOTE_NAME);

}  // namespace

// The main branch goes along as the third argument, so a caller names only the new branch and
// cannot choose another starting point here.
void RepoManager::create_and_checkout_branch(const std::string& branch_name) {
  repo_manager_logger().debug("Creating and checking out branch: {}", branch_name);
  git_service()->create_and_checkout_branch(repo_local_dir, branch_name, main_branch_text());
}

void RepoManager::checkout_branch(const std::string& branch_name) {
  repo_manager_logger().debug("Checking out branch: {}", branch_name);
  git_service()->checkout_branch(repo_local_dir, branch_name);
}

void RepoManager::reset_index() {
  repo_manager_logger().debug("Resetting index (clears intent-to-add entries)");
  git_service()->reset_index(repo_local_dir);
}

// Makes the same service call as rebase_onto_remote_branch, with the main branch filled in as the
// target.
bool RepoManager::rebase_onto_main() {
  repo_manager_logger().debug("Rebasing current branch onto origin/{}", main_branch_text());
  return git_service()->rebase_onto_branch(repo_local_dir, main_branch_text(), ORIGIN);
}

// The service's bool comes back as it is and a false is not logged here, so the caller has to look
// at it.
bool RepoManager::rebase_onto_remote_branch(const std::string& branch_name) {
  repo_manager_logger().debug("Rebasing current branch onto origin/{}", branch_name);
  return git_service()->rebase_onto_branch(repo_local_dir, branch_name, ORIGIN);
}

std::optional<std::string> RepoManager::keep_commit_the_host_dropped(const std::string& branch_name) {
  return git_service()->keep_commit_the_host_dropped(repo_local_dir, branch_name, ORIGIN);
}

bool RepoManager::rebase_commits_after(const std::string& branch_name, const std::string& after) {
  repo_manager_logger().debug("Rebasing the commits after {} onto origin/{}", after, branch_name);
  // The remote name stands between the branch and the commit, unlike in this method's own
  // parameter list. All of them are strings, so a swapped pair would still compile.
  return git_service()->rebase_commits_after(repo_local_dir, branch_name, ORIGIN, after);
}

std::vector<std::string> RepoManager::get_rebase_conflict_files() {
  repo_manager_logger().debug("Getting files with rebase conflicts");
  return git_service()->get_rebase_conflict_files(repo_local_dir);
}

// Git goes on with a rebase only once the conflicted paths are staged. The usual round is
// therefore get_rebase_conflict_files, resolving, stage_all_resolved and then this call, repeated
// while later commits conflict.
void RepoManager::continue_rebase() {
  repo_manager_logger().debug("Continuing rebase after conflict resolution");
  git_service()->continue_rebase(repo_local_dir);
}

void RepoManager::abort_rebase() {
  repo_manager_logger().debug("Aborting in-progress rebase");
  git_service()->abort_rebase(repo_local_dir);
}

// Asks the git service afresh on each call; nothing here remembers that a rebase was begun,
// continued or aborted.
bool RepoManager::is_rebase_in_progress() { return git_service()->is_rebase_in_progress(repo_local_dir); }

bool RepoManager::stash_changes() {
  repo_manager_logger().debug("Stashing uncommitted changes");
  return git_service()->stash_changes(repo_local_dir);
}

// An empty pathspec is handed on as an empty list and is not turned into the overload without one.
// Both overloads log the same text, so the log does not tell which of them ran.
bool RepoManager::stash_changes(const std::vector<std::string>& pathspec) {
  repo_manager_logger().debug("Stashing uncommitted changes");
  return git_service()->stash_changes(repo_local_dir, pathspec);
}

// Returns nothing, so unlike with the stash calls the caller gets no answer on whether anything
// was changed.
void RepoManager::discard_changes(const std::vector<std::string>& pathspec) {
  repo_manager_logger().debug("Discarding uncommitted changes");
  git_service()->discard_changes(repo_local_dir, pathspec);
}

// Git keeps the stash entry when a pop ends in conflicts. Such an entry stays in the list until
// stash_drop or a later successful pop, and a new stash would be put on top of it.
bool RepoManager::stash_pop() {
  repo_manager_logger().debug("Popping stashed changes");
  return git_service()->stash_pop(repo_local_dir);
}

bool RepoManager::has_stashed_changes() { return git_service()->has_stashed_changes(repo_local_dir); }

void RepoManager::stash_drop() {
  repo_manager_logger().debug("Dropping stash entry");
  git_service()->stash_drop(repo_local_dir);
}

void RepoManager::stage_all_resolved() {
  repo_manager_logger().debug("Staging all resolved files");
  git_service()->stage_all_resolved(repo_local_dir);
}

// Compares against the main branch and passes no remote name. The method after this one passes the
// remote instead and takes the branch itself as the yardstick.
bool RepoManager::has_commits_ahead_of_base(const std::string& branch_name) {
  return git_service()->has_commits_ahead_of_base(repo_local_dir, branch_name, main_branch_text());
}

bool RepoManager::has_local_commits_ahead_of_remote_branch(const std::string& branch_name) {
  return git_service()->has_local_commits_ahead_of_remote_branch(repo_local_dir, branch_name, ORIGIN);
}

std::string RepoManager::get_diff() {
  repo_manager_logger().debug("Getting current diff of the repository");
  return git_service()->get_current_diff(repo_local_dir);
}

// The API calls find the repository by repo_name and not by the local folder, so the state of the
// clone plays no part. The whole PullRequestData comes back, although the log line speaks of the
// branch name alone.
services::git::PullRequestData RepoManager::fetch_pull_request_data(std::int64_t pr_number) {
  repo_manager_logger().debug("Fetching PR branch name for PR number: {}", pr_number);
  return git_api_service->fetch_pull_request_data(repo_name, pr_number);
}

services::git::helper::CommentTree RepoManager::fetch_comments(std::int64_t pr_number) {
  repo_manager_logger().debug("Fetching comments from the repository");
  return git_api_service->fetch_comments(repo_name, pr_number);
}

std::optional<std::string> RepoManager::get_commit_before_date(const std::string& date_str) {
  return git_service()->get_commit_before_date(repo_local_dir, date_str);
}

// The bad commit comes first, the order git's own bisect start uses. Both are plain strings, so
// swapped arguments would compile and turn the search round.
void RepoManager::start_bisect_process(const std::string& bad_commit, const std::string& good_commit) {
  git_service()->start_bisect_process(repo_local_dir, bad_commit, good_commit);
}

// One step of the search begun by start_bisect_process. The verdict is free text handed on
// unchecked, and the service's answer comes back unread.
std::string RepoManager::evaluate_bisect(const std::string& result) {
  return git_service()->evaluate_bisect(repo_local_dir, result);
}

std::string RepoManager::get_current_commit() { return git_service()->get_current_commit(repo_local_dir); }

// Git stays in bisect mode, with HEAD on a commit under test, until it is reset, so a caller needs
// this call on its failure paths as well.
void RepoManager::reset_bisect_process() { git_service()->reset_bisect_process(repo_local_dir); }

// Takes the name from main_branch_or_default(), where the rebase and branch calls use
// main_branch_text(). The mock's replacement logs the same value.
void RepoManager::initialize_empty_repo() {
  git_service()->initialize_empty_repo(repo_local_dir, main_branch_or_default());
}

bool RepoManager::is_repo_empty() { return git_service()->is_repo_empty(repo_local_dir); }

// Asks about the remote, whereas is_repo_empty passes the local folder alone; the two answers can
// differ.
bool RepoManager::remote_has_branches() { return git_service()->remote_has_branches(repo_local_dir, ORIGIN); }

bool RepoManager::has_new_commits_on_target() {
  repo_manager_logger().debug("Checking for new commits on origin/{}", main_branch_text());
  return git_service()->has_new_commits_on_target(repo_local_dir, main_branch_text(), ORIGIN);
}

// Concerns tracked files only. Files git does not know stay where they are until clean_untracked,
// so a full clean-up takes both calls.
void RepoManager::checkout_all_files() {
  repo_manager_logger().debug("Restoring all tracked files to HEAD");
  git_service()->checkout_all_files(repo_local_dir);
}

void RepoManager::clean_untracked() {
  repo_manager_logger().debug("Removing untracked files and directories");
  git_service()->clean_untracked(repo_local_dir);
}

std::vector<std::string> RepoManager::get_conflict_files() {
  repo_manager_logger().debug("Getting files with unresolved conflicts");
  return git_service()->get_conflict_files(repo_local_dir);
}

// ---- a reused clone made what a fresh clone would be ----------------------------------------

std::vector<std::string> RepoManager::reset_git_folder() {
  // The clone URL may carry login data, so it goes through url_without_credentials before the
  // folder's reset gets it. Handing on the raw URL would let a token reach whatever the reset
  // stores or prints.
  const std::string origin_url = services::git::url_without_credentials(git_api_service->get_clone_url(repo_name));
  return git_service()->reset_git_folder(repo_local_dir, origin_url, main_branch_text());
}

std::vector<std::string> RepoManager::list_uncommitted_paths(const std::vector<std::string>& exclude_patterns) {
  return git_service()->list_uncommitted_paths(repo_local_dir, exclude_patterns);
}

std::vector<std::string> RepoManager::nested_repositories() {
  return git_service()->nested_repositories(repo_local_dir);
}

std::vector<std::string> RepoManager::abort_operations_in_progress() {
  return git_service()->abort_operations_in_progress(repo_local_dir);
}

services::git::SetAside RepoManager::set_aside_changes(const std::string& message,
                                                       const std::vector<std::string>& exclude_patterns) {
  repo_manager_logger().debug("Setting aside the uncommitted changes of {}", repo_local_dir);
  return git_service()->set_aside_changes(repo_local_dir, message, exclude_patterns);
}

std::vector<std::string> RepoManager::check_out_moved_submodules() {
  return git_service()->check_out_moved_submodules(repo_local_dir);
}

// With a detached HEAD, new commits belong to no branch. Work that is to be kept needs
// create_and_checkout_branch or the like before another checkout leaves it behind.
std::string RepoManager::detach_at_base() {
  repo_manager_logger().debug("Checking out the newest {} in {}", main_branch_text(), repo_local_dir);
  return git_service()->detach_at_base(repo_local_dir, main_branch_text());
}

// The result can be empty, so a caller must test it before using the text.
std::optional<std::string> RepoManager::record_uncommitted_work(const std::string& message) {
  repo_manager_logger().debug("Recording the uncommitted work of {}", repo_local_dir);
  return git_service()->record_uncommitted_work(repo_local_dir, message);
}

services::git::FolderLook RepoManager::look_at_folder(const std::vector<std::string>& exclude_patterns) {
  return git_service()->look_at_folder(repo_local_dir, exclude_patterns);
}

// Counterpart of look_at_folder. The look and the patterns are handed on as given, without a
// comparison, so the caller has to use the same exclude patterns in both calls.
std::vector<std::string> RepoManager::put_back_folder(const services::git::FolderLook& look,
                                                      const std::vector<std::string>& exclude_patterns) {
  repo_manager_logger().debug("Putting back what changed in {} since its look", repo_local_dir);
  return git_service()->put_back_folder(repo_local_dir, look, exclude_patterns);
}

// ---- the manager of mock runs ---------------------------------------------------------------

namespace {

// The message is passed as an argument and not as the format, so braces in a branch name or title
// are printed as they stand: the title "fix {x}" stays "fix {x}". The view is used only during the
// call, so the joined temporaries of the callers live long enough.
void mock_line(std::string_view message) { repo_manager_logger().debug("[MOCK] {}", message); }

}  // namespace

// Hands back a filled text, so a caller that tests for a result goes on as if a pull request
// existed. For the branch "fix-1" it is "[MOCK] PR URL for branch fix-1", which must not be parsed
// as an address.
std::optional<std::string> RepoManagerWithNoServerPush::create_pull_request(const std::string& local_branch_name,
                                                                            const std::string& title,
                                                                            const std::string&) {
  mock_line("Skipping pull request creation on branch: " + local_branch_name + " with title: " + title);
  return "[MOCK] PR URL for branch " + local_branch_name;
}

void RepoManagerWithNoServerPush::push_branch(const std::string& branch_name) {
  mock_line("Skipping push of branch: " + branch_name + " to remote repository");
}

void RepoManagerWithNoServerPush::reply_to_comments(std::int64_t pr_number,
                                                    const std::vector<services::git::helper::CommentReply>& replies) {
  // The replies are turned into text before the logger is asked, so this work is done even when
  // debug lines are switched off.
  mock_line("Skipping reply to " + services::git::helper::replies_text(replies) + " comments on PR #" + std::to_string(pr_number));
}

// Makes no commit and so has none to name; callers must cope with the empty result.
std::optional<std::string> RepoManagerWithNoServerPush::commit(const std::string& commit_message) {
  mock_line("Skipping commit with message: " + commit_message);
  return std::nullopt;
}

void RepoManagerWithNoServerPush::initialize_empty_repo() {
  mock_line("Skipping initialization of empty repository in " + repo_local_dir + " with main branch " +
            main_branch_or_default());
}

// Answers false whatever the folder holds, so a caller that initializes only empty repositories
// skips that step.
bool RepoManagerWithNoServerPush::is_repo_empty() {
  mock_line("Skipping check if repository is empty in " + repo_local_dir);
  return false;
}

// Answers true without touching the folder. Together with the empty list of
// get_rebase_conflict_files, this looks to a caller like a rebase that met no conflict.
bool RepoManagerWithNoServerPush::rebase_onto_main() {
  mock_line("Skipping Rebase onto Remote Branch");
  return true;
}

std::vector<std::string> RepoManagerWithNoServerPush::get_rebase_conflict_files() {
  mock_line("Skipping get rebase conflict files");
  return {};
}

void RepoManagerWithNoServerPush::continue_rebase() { mock_line("Skipping continue rebase"); }

void RepoManagerWithNoServerPush::abort_rebase() { mock_line("Skipping abort rebase"); }

// False fits has_stashed_changes below: no entry was made, so a caller that pops only after a true
// leaves the stash alone.
bool RepoManagerWithNoServerPush::stash_changes() {
  mock_line("Skipping stash changes");
  return false;
}

// Needs its own replacement beside the overload above; with only one of them replaced, the other
// would still run the real git call.
bool RepoManagerWithNoServerPush::stash_changes(const std::vector<std::string>&) {
  mock_line("Skipping stash changes");
  return false;
}

// Reports true although nothing was popped, so a caller that treats false as a conflict does not
// start resolving one.
bool RepoManagerWithNoServerPush::stash_pop() {
  mock_line("Skipping stash pop");
  return true;
}

bool RepoManagerWithNoServerPush::has_stashed_changes() {
  mock_line("Skipping has stashed changes check");
  return false;
}

void RepoManagerWithNoServerPush::stash_drop() { mock_line("Skipping stash drop"); }

void RepoManagerWithNoServerPush::stage_all_resolved() { mock_line("Skipping stage all resolved"); }

// False agrees with commit(), which makes nothing in a mock run; real commits already on the
// branch are not looked at.
bool RepoManagerWithNoServerPush::has_commits_ahead_of_base(const std::string&) {
  mock_line("Skipping has commits ahead of base check");
  return false;
}

bool RepoManagerWithNoServerPush::has_new_commits_on_target() {
  mock_line("Skipping has new commits on target check");
  return false;
}

}  // namespace rirorer::workflow
