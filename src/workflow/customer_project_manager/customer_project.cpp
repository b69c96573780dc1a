#include "workflow/customer_project_manager/customer_project.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"
#include "support/core/pytext.hpp"
#include "workflow/customer_project_manager/commit_phase.hpp"
#include "workflow/customer_project_manager/stage_exclusions.hpp"
#include "workflow/exit_request_sleeper.hpp"
#include "workflow/process_registry.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::customer_project_manager {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.customer_project_manager.customer_project"> customer_project_logger{};

// The message of the stash entry that holds what an interrupted run left.
constexpr const char* kSetAsideMessage = "Uncommitted work an interrupted run left, set aside before a new task";

// The reused clones this process has made what a fresh clone would be. One
// process serves one task and its follow-ups, and every task builds new
// projects, so the record lives as long as the process.
class TakenClones {
 public:
  bool contains(const std::string& folder) const {
    const std::lock_guard lock(mutex_);
    return folders_.contains(key(folder));
  }
  void add(const std::string& folder) {
    const std::lock_guard lock(mutex_);
    folders_.insert(key(folder));
  }

 private:
  static std::string key(const std::string& folder) {
    std::error_code ignored;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(folder), ignored);
    return (resolved.empty() ? std::filesystem::path(folder) : resolved).lexically_normal().string();
  }

  mutable std::mutex mutex_;
  std::set<std::string> folders_;
};

TakenClones& taken_clones() {
  static TakenClones clones;
  return clones;
}

// The name of the user this process runs as (its number where it has none).
std::string user_name(uid_t uid) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return std::to_string(uid);
}

std::string worker_user() { return user_name(::geteuid()); }

// The branch the set-aside's advice brings an entry back on.
std::string set_aside_branch(const std::string& entry) { return "set-aside-" + entry.substr(0, 12); }

// The owner of what a listed path stands for, where it is not this
// process's user: the path's own, else its folder's (which decides whether
// it can be removed).
std::optional<uid_t> foreign_owner(const std::string& dir, const std::string& path) {
  std::filesystem::path full = std::filesystem::path(dir) / path;
  if (!full.has_filename()) full = full.parent_path();
  for (const std::filesystem::path& candidate : {full, full.parent_path()}) {
    struct stat status {};
    if (::lstat(candidate.c_str(), &status) == 0 && status.st_uid != ::geteuid()) return status.st_uid;
  }
  return std::nullopt;
}

// "; owned by <user> ([...]), ...; only that user (or root) can remove them"
// for the paths another user owns; "" where there are none.
std::string owners_text(const std::string& dir, const std::vector<std::string>& paths) {
  std::vector<std::pair<uid_t, std::vector<std::string>>> owners;
  for (const std::string& path : paths) {
    const std::optional<uid_t> owner = foreign_owner(dir, path);
    if (!owner) continue;
    auto group = std::find_if(owners.begin(), owners.end(), [&](const auto& entry) { return entry.first == *owner; });
    if (group == owners.end()) group = owners.insert(owners.end(), {*owner, {}});
    group->second.push_back(path);
  }
  if (owners.empty()) return "";
  std::string text = "; not the worker's user's (" + worker_user() + "), so only their owner (or root) can remove them:";
  for (std::size_t i = 0; i < owners.size(); ++i)
    text += (i ? ", " : " ") + user_name(owners[i].first) + " owns " + core::py_list_repr(owners[i].second);
  return text;
}

// A program's output for one line: its first lines, then how many more.
std::string lines_text(const std::string& output) {
  constexpr std::size_t kShown = 10;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= output.size()) {
    const std::size_t end = std::min(output.find('\n', start), output.size());
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) text += (i ? " | " : "") + lines[i];
  if (lines.size() > kShown) text += " | and " + std::to_string(lines.size() - kShown) + " more lines";
  return text;
}

// Where git rejected the `.gitmodules` the run left: the name the entry
// holds it under, and git's reason.
std::string gitmodules_held_text(const services::git::SetAside& made) {
  if (!made.gitmodules_held_as) return "";
  return "; git rejects the .gitmodules it left (" + lines_text(made.git_said) +
         "), so the entry holds that file as " + *made.gitmodules_held_as + " and .gitmodules is the committed one";
}

// The paths as a log line lists them; past a hundred, how many more.
std::string paths_text(const std::vector<std::string>& paths) {
  constexpr std::size_t kShown = 100;
  if (paths.size() <= kShown) return core::py_list_repr(paths);
  const std::vector<std::string> shown(paths.begin(), paths.begin() + kShown);
  return core::py_list_repr(shown) + " and " + std::to_string(paths.size() - kShown) + " more";
}

// The git repositories of their own among the listed paths, taken out of
// them: a commit leaves them out. Only a listed folder can be one, so git is
// asked only when a folder is listed.
std::vector<std::string> take_out_nested(RepoManager& repo, std::vector<std::string>& paths) {
  std::vector<std::string> nested;
  if (std::none_of(paths.begin(), paths.end(), [](const std::string& path) { return path.ends_with('/'); }))
    return nested;
  const std::vector<std::string> found = repo.nested_repositories();
  const std::set<std::string> repositories(found.begin(), found.end());
  std::erase_if(paths, [&](const std::string& path) {
    if (!repositories.contains(path)) return false;
    nested.push_back(path);
    return true;
  });
  return nested;
}

// What the operator's folder holds that the task's commit will carry, and
// the repositories of their own that it leaves out; "" for neither.
std::string uncommitted_text(const std::string& dir, const std::vector<std::string>& carried,
                             const std::vector<std::string>& nested, bool recorded) {
  std::string text;
  if (!carried.empty())
    text = dir + " holds uncommitted changes or untracked files, which this task's commit will carry: " +
           paths_text(carried);
  else if (recorded)
    text = dir + " holds uncommitted changes";
  if (!nested.empty())
    text += (text.empty() ? dir + " holds" : "; it also holds") +
            std::string(" git repositories of their own, which the commit leaves out: ") + paths_text(nested);
  return text;
}

}  // namespace

CustomerProject::CustomerProject(
    std::string project_path,
    std::shared_ptr<services::git::provider::ContainerSwitchableGitServiceProvider> git_service_provider,
    std::shared_ptr<RepoManager> repo_manager,
    std::shared_ptr<helper::app_runner::AppRunnerManagerFactory> app_runner_manager_factory,
    std::shared_ptr<CommitPhase> commit_phase, std::string formatted_repo_name, bool is_runner_app, bool is_selected,
    FolderOwner folder_owner, std::shared_ptr<core::Sleeper> sleeper, ProcessRegistry* exit_registry,
    std::string workdir)
    : project_path_(std::move(project_path)),
      git_service_provider_(std::move(git_service_provider)),
      formatted_repo_name_(std::move(formatted_repo_name)),
      repo_(std::move(repo_manager)),
      app_runner_manager_factory_(std::move(app_runner_manager_factory)),
      commit_phase_(std::move(commit_phase)),
      is_runner_app_(is_runner_app),
      is_selected_(is_selected),
      folder_owner_(folder_owner),
      sleeper_(std::move(sleeper)),
      exit_registry_(exit_registry),
      workdir_(std::move(workdir)) {}

const std::string& CustomerProject::repo_name() const { return repo_->repo_name; }

const std::string& CustomerProject::local_dir() const { return repo_->repo_local_dir; }

std::shared_ptr<helper::app_runner::AppRunnerManager> CustomerProject::app() {
  if (!app_) ensure_setup();
  return app_;
}

std::vector<std::string> CustomerProject::container_names() {
  const auto runner = app();
  return runner ? runner->get_containers_names() : std::vector<std::string>{};
}

bool CustomerProject::pelverin_created() {
  const auto runner = app();
  return runner && runner->get_pelverin_created();
}

bool CustomerProject::matches(const std::string& name) const {
  return !name.empty() && (name == repo_name() || name == formatted_repo_name_);
}

void CustomerProject::ensure_setup() {
  auto& log = customer_project_logger();
  if (!is_runner_app_) {
    log.debug_ui("Not the runner app, skipping app setup.");
    return;
  }
  if (is_setup_ || app_) return;
  log.info_ui("Setting up app runner...");
  auto [runner, entry_point] = app_runner_manager_factory_->build_app_run_manager();
  app_ = std::move(runner);
  entry_point_ = std::move(entry_point);
  is_setup_ = true;
}

helper::app_runner::AppRunnerManager& CustomerProject::required_app() {
  const auto runner = app();
  if (!runner) throw core::InvalidValueError("Project " + repo_name() + " has no application runner");
  return *runner;
}

void CustomerProject::setup_clone() {
  customer_project_logger().info_ui("Cloning repository...");
  bool cloned_again = false;
  const bool held_clone = repo_->holds_git_folder();
  if (repo_->holds_no_repository()) {
    clone_unfinished_again(local_dir() + " holds a .git that is no repository: an unfinished clone or removal",
                           "remove it");
    cloned_again = true;
  } else if (const std::optional<std::string> signs = repo_->unfinished_checkout()) {
    // No git of this worker runs in the folder now: tasks run one at a time
    // in a work folder that one worker holds, every git the worker starts is
    // waited for until it has ended, and this is the first git work of the
    // task on the folder. A lock here was left by a git that ended without
    // removing it, or is someone else's in a folder of the operator's.
    clone_unfinished_again(local_dir() + " holds a checkout that git did not finish (" + *signs +
                               "): an unfinished clone",
                           "remove it");
    cloned_again = true;
  } else if (repo_->index_lock_left()) {
    // Beside its index, a lock is no sign of a clone cut short: the folder
    // may hold the operator's work, and git's own advice is the fix there.
    clone_unfinished_again(local_dir() +
                               " holds .git/index.lock beside its index: a git ended there before it removed its "
                               "lock, or one runs there now",
                           "once no git runs there, remove " + local_dir() + "/.git/index.lock");
    cloned_again = true;
  } else {
    repo_->clone_repository(folder_owner_);
  }
  if (folder_owner_ == FolderOwner::Worker && held_clone && !cloned_again) {
    if (!taken_clones().contains(local_dir())) {
      take_reused_clone();
      ensure_setup();
      return;
    }
  } else if (folder_owner_ == FolderOwner::Worker) {
    // A clone this process made is its own: its follow-ups keep the tree as
    // their earlier iteration left it.
    taken_clones().add(local_dir());
  }
  if (repo_->is_repo_empty()) settle_empty_clone(cloned_again);
  ensure_setup();
}

std::vector<std::string> CustomerProject::commit_exclusions() const {
  return stage_exclude_patterns(workdir_, local_dir());
}

void CustomerProject::take_reused_clone() {
  auto& log = customer_project_logger();
  if (const std::vector<std::string> changes = repo_->reset_git_folder(); !changes.empty())
    log.warn_ui("{}: an earlier run changed its .git, made again what a fresh clone's is: {}", local_dir(),
                paths_text(changes));
  if (repo_->is_repo_empty()) {
    settle_empty_clone(false);
    taken_clones().add(local_dir());
    return;
  }
  const std::vector<std::string> aborted = repo_->abort_operations_in_progress();
  if (!aborted.empty())
    log.warn_ui("{}: aborted the {} that an interrupted run left in progress", local_dir(),
                core::py_list_repr(aborted));
  const std::vector<std::string> exclusions = commit_exclusions();
  if (const std::vector<std::string> left = repo_->list_uncommitted_paths(exclusions); !left.empty()) {
    const services::git::SetAside made = repo_->set_aside_changes(kSetAsideMessage, exclusions);
    if (made.entry)
      log.warn_ui(
          "{}: an interrupted run left uncommitted changes or untracked files: {}; set aside in stash entry {} "
          "(\"{}\"); run as the worker's user {}, `git -C {} stash branch {} {}` brings them back on a new branch "
          "at the commit they were made on, and the next task's set-up sets aside whatever is left there{}",
          local_dir(), paths_text(left), *made.entry, kSetAsideMessage, worker_user(), core::shlex_quote(local_dir()),
          set_aside_branch(*made.entry), *made.entry, gitmodules_held_text(made));
    take_moved_submodules(true);
    if (const std::vector<std::string> still = repo_->list_uncommitted_paths(exclusions); !still.empty())
      refuse_reused_clone("an interrupted run left files that could not be set aside: " + paths_text(still) +
                              owners_text(local_dir(), still) +
                              (made.git_said.empty() ? std::string() : "; git said: " + lines_text(made.git_said)) +
                              (made.entry ? "; the rest is in stash entry " + *made.entry : std::string()),
                          true, "they are removed");
  } else {
    take_moved_submodules(true);
  }
  try {
    repo_->detach_at_base();
  } catch (const services::git::CheckoutConflictError& error) {
    refuse_reused_clone(std::string(error.what()), true, "they are removed");
  }
  take_moved_submodules(false);
  taken_clones().add(local_dir());
}

void CustomerProject::take_moved_submodules(bool before_checkout) {
  std::vector<std::string> taken;
  try {
    taken = repo_->check_out_moved_submodules();
  } catch (const core::RuntimeError& error) {
    refuse_reused_clone(error.what(), before_checkout, "that is done");
  }
  if (!taken.empty())
    customer_project_logger().warn_ui("{}: checked out the submodules {} at the commits {} records", local_dir(),
                                      paths_text(taken), before_checkout ? "its last checkout" : "the base");
}

void CustomerProject::refuse_reused_clone(const std::string& what, bool before_checkout, const std::string& until) {
  throw core::RuntimeError(local_dir() + ": " + what + "." +
                           (before_checkout ? " Nothing was checked out;" : " HEAD was detached at the base;") +
                           " every later task of " + repo_name() + " is refused here until " + until +
                           " (or the whole folder is removed, which is then cloned again)");
}

void CustomerProject::record_uncommitted_work(const std::string& task_branch) {
  if (folder_owner_ != FolderOwner::Operator) return;
  auto& log = customer_project_logger();
  const std::string message =
      "The operator's uncommitted work, recorded before the worker's task checked out " + task_branch;
  // A rollback after failed test runs resets the tracked changes to the base;
  // without their record, no change of the task may follow.
  std::optional<std::string> entry;
  services::git::FolderLook look;
  try {
    entry = repo_->record_uncommitted_work(message);
    look = repo_->look_at_folder(commit_exclusions());
  } catch (const std::exception& error) {
    throw core::RuntimeError("Cannot record the uncommitted work of " + local_dir() +
                             " before the task changes it, so nothing was changed: " + error.what());
  }
  std::vector<std::string> paths;
  std::vector<std::string> nested;
  try {
    std::vector<std::string> listed = repo_->list_uncommitted_paths(commit_exclusions());
    nested = take_out_nested(*repo_, listed);
    paths = std::move(listed);
  } catch (const std::exception& error) {
    log.warn_ui("Cannot list the uncommitted changes of {}: {}", local_dir(), error.what());
  }
  std::string warning = uncommitted_text(local_dir(), paths, nested, entry.has_value());
  // The command names the folder whole, so that it works from any folder.
  const std::string folder = std::filesystem::absolute(local_dir()).lexically_normal().string();
  if (entry)
    warning += "; a rollback after failed test runs resets the tracked ones to the base, so they are recorded in "
               "stash entry " + *entry + " (\"" + message + "\"): `git -C " + core::shlex_quote(folder) +
               " stash apply --index " +
               *entry + "` brings them back, the staged ones staged";
  // The task leaves the folder on its branch: a detached HEAD is named by
  // nothing else, so its commit is named here.
  if (look.head_ref.empty() && !look.head.empty())
    warning += (warning.empty() ? local_dir() + " had" : "; it had") + " HEAD detached at " + look.head +
               ", and the task leaves it on its branch " + task_branch + ": `git -C " + core::shlex_quote(folder) +
               " checkout --detach " + look.head + "` goes back there";
  if (!warning.empty()) log.warn_ui("{}", warning);
}

services::git::FolderLook CustomerProject::look_at_folder() { return repo_->look_at_folder(commit_exclusions()); }

std::vector<std::string> CustomerProject::put_back_folder(const services::git::FolderLook& look) {
  return repo_->put_back_folder(look, commit_exclusions());
}

void CustomerProject::settle_empty_clone(bool cloned_again) {
  if (!repo_->remote_has_branches()) {
    // The first commit takes the whole tree: what it did not write itself
    // is named, so that no one takes it for the worker's.
    std::vector<std::string> found = repo_->list_uncommitted_paths({});
    take_out_nested(*repo_, found);
    std::erase(found, "README.md");
    if (!found.empty())
      customer_project_logger().warn_ui(
          "{} has no commit yet and holds files the worker did not write: {}; its first commit carries them",
          local_dir(), paths_text(found));
    repo_->initialize_empty_repo();
    return;
  }
  if (!cloned_again) {
    clone_unfinished_again(local_dir() + " has no commit but its remote 'origin' has branches: an unfinished clone",
                           "remove it or fetch it");
    if (!repo_->is_repo_empty()) return;
  }
  // A remote whose default branch is none of its branches checks nothing out.
  throw core::RuntimeError(local_dir() +
                           " has no commit after a fresh clone, but its remote 'origin' has branches: its default "
                           "branch is none of them; name the repository's main branch");
}

void CustomerProject::clone_unfinished_again(const std::string& unfinished, const std::string& operators_fix) {
  if (folder_owner_ != FolderOwner::Worker) throw core::RuntimeError(unfinished + "; " + operators_fix);
  customer_project_logger().warn_ui("{}; cloning it again", unfinished);
  repo_->clone_again();
}

void CustomerProject::recreate_setup() {
  if (app_) {
    app_->stop();
    is_setup_ = false;
    app_.reset();
  }
  ensure_setup();
}

void CustomerProject::pause_before_start() const {
  // The registry is looked up only for a pause: a project that never pauses
  // leaves the program's signal handling alone.
  ExitRequestSleeper pause(exit_registry_ ? *exit_registry_ : process_registry(), sleeper_);
  pause.sleep(core::Seconds(START_APP_WAIT_SECONDS));
}

void CustomerProject::start_app() {
  auto& log = customer_project_logger();
  log.info_ui("Starting app...");
  if (!first_run_) {
    log.info_ui("Restarting app...");
    required_app().stop();
    pause_before_start();
  }
  for (int attempt = 0; attempt < START_APP_RETRY_COUNT; ++attempt) {
    try {
      required_app().run(first_run_);
      break;
    } catch (const std::exception& error) {
      if (attempt < START_APP_RETRY_COUNT - 1) {
        log.error_ui("Failed to start app (attempt {}/{}): {}", attempt + 1, START_APP_RETRY_COUNT, error.what());
        log.info_ui("Retrying in 10 seconds...");
        pause_before_start();
        continue;
      }
      log.error_ui("Failed to start app after {} attempts: {}", START_APP_RETRY_COUNT, error.what());
      throw;
    }
  }
  first_run_ = false;
  log.debug_ui("App started for {}", repo_name());
}

void CustomerProject::stop_app() {
  required_app().stop();
  commit_phase_->after_commit_phase();
}

void CustomerProject::cleanup() { required_app().cleanup(); }

bool CustomerProject::has_start_errors() const { return app_ && app_->has_errors(); }

std::string CustomerProject::get_diff() {
  customer_project_logger().debug_ui("Getting diffs for project: {}", repo_name());
  std::string diff;
  try {
    repo_->pre_stage_all();
    diff = repo_->get_diff();
  } catch (const std::exception& error) {
    customer_project_logger().error_ui("Error getting diff: {}", error.what());
  } catch (...) {
    repo_->reset_index();
    throw;
  }
  repo_->reset_index();
  return diff;
}

}  // namespace rirorer::workflow::customer_project_manager
