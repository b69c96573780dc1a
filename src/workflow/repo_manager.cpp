#include "workflow/repo_manager.hpp"

#include <cstdint>
#include <filesystem>
#include <utility>

#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/git/git_program.hpp"
#include "support/git/repository.hpp"
#include "support/logging/logging.hpp"
#include "support/process/process.hpp"
#include "services/git/remote_url.hpp"
#include "workflow/repo_manager_detail.hpp"

namespace rirorer::workflow {

namespace detail {

logging::Logger& repo_manager_logger() {
  static logging::Logger& log = logging::get_logger("rirorer.workflow.repo_manager");
  return log;
}

std::string py_list_text(const std::vector<std::string>& items) { return core::py_list_repr(items); }

}  // namespace detail

namespace {

using detail::repo_manager_logger;

// Runs one command of the clone's set-up and waits for it; a non-zero exit
// raises a text naming the command and its status. A program that cannot
// be started raises the process layer's own error.
struct CommandFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void check_setup_result(const std::vector<std::string>& argv, const process::RunResult& result) {
  if (result.ok()) return;
  std::string command;
  for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + arg;
  throw CommandFailed("Command '" + command + "' returned " + result.status.describe());
}

void run_setup_command(std::vector<std::string> argv) {
  process::SpawnOptions options;
  options.argv = argv;
  options.stdout_mode = process::OutputMode::Inherit;
  options.stderr_mode = process::OutputMode::Inherit;
  check_setup_result(argv, process::run(std::move(options)));
}

// A `git config` call of the set-up, in the clone at `repository` or, for
// the operator's global configuration, outside any.
void run_setup_git(std::vector<std::string> args, std::optional<std::string> repository) {
  const process::RunResult result = git::run_git_program({.args = args, .repository = std::move(repository)});
  args.insert(args.begin(), "git");  // the message's words, not the git program
  check_setup_result(args, result);
}

// The hidden siblings of a clone's folder where the worker makes its clone
// and removes it. A '~' is in no repository name that GitHub or Bitbucket
// takes, and the workspace resolution refuses a repository whose folder
// would bear such a name (`is_clone_work_name`), so that no repository's
// folder is ever taken for one of them, whatever its name begins with.
constexpr std::string_view kClonePlaceEnd = "~cloning";
constexpr std::string_view kRemovalPlaceEnd = "~being-removed";

std::filesystem::path sibling(const std::string& folder, std::string_view end) {
  const std::filesystem::path path(folder);
  return path.parent_path() / ("." + path.filename().string() + std::string(end));
}

std::filesystem::path clone_place(const std::string& folder) { return sibling(folder, kClonePlaceEnd); }

std::filesystem::path removal_place(const std::string& folder) { return sibling(folder, kRemovalPlaceEnd); }

// Where earlier versions of the worker moved a folder to remove it; what a
// kill left there is still cleared.
std::filesystem::path former_removal_place(const std::string& folder) { return sibling(folder, ".being-removed"); }

// Whether anything is at `path` (a link counts as itself); raises when it
// cannot be looked at.
bool present(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    throw std::filesystem::filesystem_error("Cannot look at the folder", path, ec);
  return std::filesystem::exists(status);
}

// Removes `path` with everything in it; a failure (a git of a worker killed
// alone may still write there) names it. How many entries went.
std::uintmax_t remove_tree(const std::filesystem::path& path) {
  std::error_code failed;
  const std::uintmax_t removed = std::filesystem::remove_all(path, failed);
  if (failed)
    throw core::OSError("Cannot remove " + path.string() + ", left by a clone or removal cut short: " +
                        failed.message());
  return removed;
}

// Removes what a clone or a removal cut short left at `leftover`, and says so.
void clear_leftover(const std::filesystem::path& leftover) {
  if (remove_tree(leftover) > 0)
    repo_manager_logger().info("Removed {}, left by a clone or removal cut short", leftover.string());
}

// Removes `folder` whole or not at all, as a later run sees its path: moved
// aside by one rename, then removed there. What an earlier removal cut
// short left aside goes first.
void remove_whole(const std::string& folder) {
  const std::filesystem::path aside = removal_place(folder);
  clear_leftover(former_removal_place(folder));
  clear_leftover(aside);
  std::error_code missing;
  std::filesystem::rename(folder, aside, missing);
  if (missing && missing != std::errc::no_such_file_or_directory)
    throw std::filesystem::filesystem_error("Cannot move the folder aside to remove it", folder, aside.string(),
                                            missing);
  remove_tree(aside);
}

// What a kill left beside the folder is cleared only beside the worker's
// own folder. Beside the operator's, the hidden siblings may be another
// program's: they stay, and one in the clone's way refuses the clone.
void clear_leftovers(const std::string& folder, customer_project_manager::FolderOwner owner) {
  if (owner == customer_project_manager::FolderOwner::Worker) {
    clear_leftover(former_removal_place(folder));
    clear_leftover(removal_place(folder));
    clear_leftover(clone_place(folder));
    return;
  }
  if (present(clone_place(folder)))
    throw core::OSError(clone_place(folder).string() + " is in the way of the clone of " + folder +
                        ", which is not the worker's own folder: it may be another program's; remove it");
}

// A clone goes only where nothing or an empty folder is (the one the
// workspace resolution makes beforehand): it never replaces content. A
// symbolic link cannot take the clone by a rename (the rename would put
// the clone in place of the link, and the clone would have to be made
// beside the link's target, in a folder that is not the worker's).
void require_room_for_clone(const std::string& folder) {
  if (!present(folder)) return;
  const auto status = std::filesystem::symlink_status(folder);
  if (std::filesystem::is_symlink(status)) {
    std::error_code unreadable;
    const std::filesystem::path target = std::filesystem::read_symlink(folder, unreadable);
    throw core::OSError(folder + " is a symbolic link (to " + target.string() +
                        "): a clone is made beside its folder and moved into it whole, which a link cannot take; put "
                        "an empty folder in its place, or the work folder itself where the link points");
  }
  if (std::filesystem::is_directory(status) && std::filesystem::is_empty(folder)) return;
  throw core::OSError(folder + " is not an empty folder and holds no clone: a clone goes only into an empty folder");
}

// The clone made aside takes the folder's name by one rename, which
// replaces an empty folder only. A mount point refuses it (EBUSY), at every
// clone: the clone made aside goes, and the refusal names what to do.
void move_into_place(const FolderRename& rename, const std::filesystem::path& made, const std::string& folder) {
  const std::error_code failed = rename(made.string(), folder);
  if (!failed) return;
  if (failed == std::errc::device_or_resource_busy) {
    remove_tree(made);
    throw core::OSError(folder +
                        " is a mount point: a clone is made beside its folder and moved into it whole, which a mount "
                        "point cannot take; unmount it and leave an empty folder there, or mount the disk at the work "
                        "folder itself");
  }
  throw std::filesystem::filesystem_error("Cannot move the clone into its folder", made.string(), folder, failed);
}

std::error_code rename_for_real(const std::string& from, const std::string& to) {
  std::error_code failed;
  std::filesystem::rename(from, to, failed);
  return failed;
}

}  // namespace

RepoManager::RepoManager(std::shared_ptr<services::git::provider::GitServiceProvider> git_service_provider,
                         std::shared_ptr<services::git::GitApiService> git_api_service, std::string repo_name,
                         std::optional<std::string> main_branch, std::string repo_local_dir,
                         FolderRename rename_into_place)
    : git_service_provider(std::move(git_service_provider)),
      git_api_service(std::move(git_api_service)),
      repo_name(std::move(repo_name)),
      main_branch(std::move(main_branch)),
      repo_local_dir(std::move(repo_local_dir)),
      rename_into_place_(rename_into_place ? std::move(rename_into_place) : FolderRename(rename_for_real)) {}

std::shared_ptr<services::git::GitService> RepoManager::git_service() const { return git_service_provider->current(); }

std::string RepoManager::main_branch_or_default() const {
  return core::has_text(main_branch) ? *main_branch : std::string(services::git::DEFAULT_MAIN_BRANCH);
}

// ---- clone, commit, push, pull requests -------------------------------------------------------

void RepoManager::clone_repository(customer_project_manager::FolderOwner owner) {
  auto& log = repo_manager_logger();
  std::error_code ignored;
  const std::filesystem::path git_entry = std::filesystem::path(repo_local_dir) / ".git";
  // A ".git" file points at the repository's git folder elsewhere.
  if (std::filesystem::is_directory(git_entry, ignored) || std::filesystem::is_regular_file(git_entry, ignored)) {
    log.info("Repository {} already cloned at {}, skipping clone", repo_name, repo_local_dir);
    // A clone of the worker's own, which an earlier task or process left:
    // its transfers go to the address the task names, whatever an earlier
    // task's code wrote into it. The operator's checkout is recorded by the
    // git service at its first transfer, as its origin leads then, which is
    // before any of the task's code runs.
    if (owner == customer_project_manager::FolderOwner::Worker)
      git_service()->record_remote(repo_local_dir, git_api_service->get_clone_url(repo_name));
    return;
  }
  clear_leftovers(repo_local_dir, owner);
  const std::filesystem::path aside = clone_place(repo_local_dir);
  const std::string clone_url = git_api_service->get_clone_url(repo_name);
  log.debug("Cloning repository {} from {} into {} (branch={})", repo_name,
            services::git::url_without_credentials(clone_url), repo_local_dir,
            core::has_text(main_branch) ? *main_branch : std::string("default"));
  require_room_for_clone(repo_local_dir);
  // Made aside and renamed into place once set up, so that a kill of git or
  // of the worker meanwhile leaves the folder as it was, never a clone that
  // git did not finish.
  git_service()->clone_repository(aside.string(), clone_url, main_branch);
  log.debug("Setting file permissions for the cloned repository...");
  try {
    run_setup_git({"config", "core.filemode", "false"}, aside.string());
    // chmod changes every file's inode time, which git's index records: git
    // would read and hash every file at the next working-tree command.
    run_setup_git({"config", "core.trustctime", "false"}, aside.string());
    run_setup_command({"chmod", "-R", "777", aside.string()});
  } catch (const CommandFailed& error) {
    log.warning("Failed to set permissions for {}: {}", repo_local_dir, error.what());
  }
  move_into_place(rename_into_place_, aside, repo_local_dir);
  git_service()->record_remote(repo_local_dir, clone_url);
  try {
    run_setup_git({"config", "--global", "--add", "safe.directory", repo_local_dir}, std::nullopt);
  } catch (const CommandFailed& error) {
    log.warning(
        "Failed to register {} as a git safe.directory: {}. Host-side git may report 'dubious ownership' after the "
        "workspace is chowned.",
        repo_local_dir, error.what());
  }
}

void RepoManager::clone_again() {
  repo_manager_logger().info("Removing {} to clone repository {} again", repo_local_dir, repo_name);
  remove_whole(repo_local_dir);
  clone_repository(customer_project_manager::FolderOwner::Worker);
}

bool RepoManager::holds_git_folder() const {
  std::error_code ignored;
  return std::filesystem::is_directory(std::filesystem::path(repo_local_dir) / ".git", ignored);
}

bool RepoManager::holds_no_repository() const {
  std::error_code ignored;
  if (!std::filesystem::is_directory(std::filesystem::path(repo_local_dir) / ".git", ignored)) return false;
  try {
    git::Repository::open_as_found(repo_local_dir);
    return false;
  } catch (const git::Libgit2Error& error) {
    if (error.not_found()) return true;
    throw;
  }
}

std::optional<std::string> RepoManager::unfinished_checkout() const {
  const std::filesystem::path git_dir = std::filesystem::path(repo_local_dir) / ".git";
  if (!present(git_dir) || !std::filesystem::is_directory(git_dir)) return std::nullopt;
  if (present(git_dir / "index") || git::Repository::open_as_found(repo_local_dir).head_unborn()) return std::nullopt;
  std::string signs = "HEAD names a commit while .git/index is missing";
  if (present(git_dir / "index.lock")) signs += " and .git/index.lock is left while no git of this worker runs there";
  return signs;
}

bool RepoManager::index_lock_left() const {
  const std::filesystem::path git_dir = std::filesystem::path(repo_local_dir) / ".git";
  return present(git_dir) && std::filesystem::is_directory(git_dir) && present(git_dir / "index.lock");
}

bool is_clone_work_name(std::string_view folder_name) {
  return folder_name.starts_with('.') &&
         (folder_name.ends_with(kClonePlaceEnd) || folder_name.ends_with(kRemovalPlaceEnd));
}

std::optional<std::string> RepoManager::commit(const std::string& commit_message) {
  try {
    repo_manager_logger().debug("Committing changes with message: {}", commit_message);
    git_service()->create_commit(repo_local_dir, commit_message);
    return std::nullopt;
  } catch (const std::exception& error) {
    repo_manager_logger().error("Error during commit: {}", error.what());
    return std::string(error.what());
  }
}

std::optional<std::string> RepoManager::amend_commit() {
  try {
    repo_manager_logger().debug("Amending the previous commit");
    git_service()->amend_commit(repo_local_dir);
    return std::nullopt;
  } catch (const std::exception& error) {
    repo_manager_logger().error("Error during amend commit: {}", error.what());
    return std::string(error.what());
  }
}

std::optional<services::git::ForeignCommit> RepoManager::foreign_last_commit() {
  return git_service()->foreign_last_commit(repo_local_dir);
}

void RepoManager::push_branch(const std::string& branch_name) {
  repo_manager_logger().debug("Pushing branch: {} to remote repository", branch_name);
  git_service()->push_branch(repo_local_dir, branch_name, std::string(services::git::DEFAULT_REMOTE_NAME));
}

void RepoManager::reset_to_origin_branch(const std::string& branch_name) {
  repo_manager_logger().debug("Resetting local branch {} to match origin/{}", branch_name, branch_name);
  git_service()->reset_to_origin_main(repo_local_dir, std::string(services::git::DEFAULT_REMOTE_NAME), branch_name);
}

void RepoManager::reset_to_main_branch() {
  repo_manager_logger().debug("Resetting local repository to match origin/{}", main_branch_text());
  git_service()->reset_to_origin_main(repo_local_dir, std::string(services::git::DEFAULT_REMOTE_NAME),
                                      main_branch_text());
  repo_manager_logger().debug("Reset complete, checking out main branch");
}

void RepoManager::stage_all(const services::git::PathPatterns& exclude_patterns) {
  repo_manager_logger().debug("Staging all changes in the repository");
  git_service()->stage_all(repo_local_dir, exclude_patterns);
}

void RepoManager::pre_stage_all(const services::git::PathPatterns& exclude_patterns) {
  repo_manager_logger().debug("Preview staging all changes in the repository");
  git_service()->pre_stage_all(repo_local_dir, exclude_patterns);
}

std::optional<std::string> RepoManager::create_pull_request(const std::string& local_branch_name,
                                                            const std::string& title, const std::string& body) {
  auto& log = repo_manager_logger();
  log.debug("Creating pull request on branch: {} with title: {}", local_branch_name, title);
  git_service()->push_branch(repo_local_dir, local_branch_name, std::string(services::git::DEFAULT_REMOTE_NAME));
  std::optional<std::string> pr_url =
      git_api_service->create_pull_request(repo_name, local_branch_name, main_branch_text(), title, body);
  log.debug("Pull request created: {}", pr_url.value_or("None"));
  return pr_url;
}

void RepoManager::update_pull_request(std::int64_t pr_number, const std::string& body) {
  repo_manager_logger().debug("Updating pull request #{} description", pr_number);
  git_api_service->update_pull_request(repo_name, pr_number, body);
}

void RepoManager::add_labels(std::int64_t pr_number, const std::vector<std::string>& labels) {
  repo_manager_logger().debug("Adding labels {} to pull request #{}", detail::py_list_text(labels), pr_number);
  git_api_service->add_labels(repo_name, pr_number, labels);
}

void RepoManager::remove_labels(std::int64_t pr_number, const std::vector<std::string>& labels) {
  repo_manager_logger().debug("Removing labels {} from pull request #{}", detail::py_list_text(labels), pr_number);
  git_api_service->remove_labels(repo_name, pr_number, labels);
}

void RepoManager::assign_pull_request(std::int64_t pr_number, const std::optional<std::vector<std::string>>& assignees) {
  auto& log = repo_manager_logger();
  std::vector<std::string> chosen;
  if (assignees && !assignees->empty()) {
    chosen = *assignees;
    log.debug("Assigning {} to pull request #{}", detail::py_list_text(chosen), pr_number);
  } else {
    const std::string username = git_api_service->get_username();
    chosen = {username};
    log.debug("Assigning PR #{} to current user: {}", pr_number, username);
  }
  git_api_service->assign_pull_request(repo_name, pr_number, chosen);
}

void RepoManager::reply_to_comments(std::int64_t pr_number,
                                    const std::vector<services::git::helper::CommentReply>& replies) {
  repo_manager_logger().debug("Replying to comments in the repository");
  git_api_service->reply_to_comments(repo_name, pr_number, replies);
}

std::vector<std::string> RepoManager::get_modified_files(bool full_path) {
  repo_manager_logger().debug("Getting list of modified files in the repository");
  std::vector<std::string> files = git_service()->get_modified_files(repo_local_dir);
  if (!full_path) return files;
  std::vector<std::string> full;
  full.reserve(files.size());
  for (const std::string& file : files) full.push_back(repo_local_dir + "/" + file);
  return full;
}

std::vector<std::string> RepoManager::list_modified_files() {
  return git_service()->list_modified_files(repo_local_dir);
}

std::vector<services::git::CommitMatch> RepoManager::find_related_commits_by_diff(const std::string& diff) {
  repo_manager_logger().debug("Finding related commits by diff");
  return git_api_service->find_commits_by_diff(diff, repo_name, main_branch, 5);
}

std::vector<services::git::CommitMatch> RepoManager::find_related_commit_by_text(const std::string& text) {
  repo_manager_logger().debug("Finding related commits by text");
  return git_api_service->search_related_commits(repo_name, text, std::nullopt, 2);
}

std::vector<services::git::RelatedCommit> RepoManager::find_related_commits_by_text_local(
    const std::string& search_text, int limit, int top_k) {
  repo_manager_logger().debug("Finding related commits by text using local git");
  return git_service()->find_related_commits_by_text(repo_local_dir, search_text, limit, top_k);
}

}  // namespace rirorer::workflow
