#pragma once
// One repository of a task as the workflow sees it: its repository manager,
// its commit phase and, for the runner repository only, the application
// runner, built from the factory on first use.
//
// Runner set-up (every read of app() without a runner, setup_clone,
// recreate_setup): a project that is not the runner only logs that it skips;
// the runner project asks its factory once and keeps the runner and entry
// point; a failed build leaves it not set up, so the next read tries again.
//
// Start: the first successful start_app runs the application with
// first_run true; every later one is a restart (stop, a 10-second wait on the
// sleeper, run with first_run false). One call makes START_APP_RETRY_COUNT
// attempts; after the last failure the runner's error reaches the caller as
// it was raised (a HeldPortError stays one) and a failed first start leaves
// the next one a first start. A stop of the worker ends every pause of a
// start: it leaves through ExitRequest and nothing more is run.
//
// Clone set-up: a first commit never replaces what the remote has. A folder
// that has no commit is given one only when its remote "origin" has no
// branch either; otherwise it holds an unfinished clone (a clone killed
// midway leaves a ".git" with the remote and no commit). A ".git" that is no
// repository at all (a removal or a clone killed midway can leave its
// objects without HEAD and configuration) is an unfinished clone too, and so
// is a checkout that git did not finish (HEAD set while ".git/index" is
// missing: RepoManager::unfinished_checkout). A ".git/index.lock" beside the
// index is no unfinished clone: the operator's folder is refused with git's
// own advice, the worker's own is cloned again. A folder whose ".git" is a
// file (a linked worktree) is a repository: nothing is cloned there.
//
// | folder (FolderOwner)       | remote "origin"  | done                                        |
// |----------------------------|------------------|---------------------------------------------|
// | has a commit               | not asked        | nothing                                     |
// | no commit                  | no branch        | first commit on the main branch, pushed     |
// | no commit, Worker          | has branches     | removed and cloned again; still no commit:  |
// |                            |                  | refused                                     |
// | no commit, Operator        | has branches     | refused naming the folder, left as it is    |
// | no commit                  | cannot be asked  | git's error                                 |
// | .git no repository, Worker | not asked first  | removed and cloned again, then as above     |
// |                            |                  | (still no commit with branches: refused)    |
// | .git no repository,        | not asked        | refused naming the folder, left as it is    |
// | Operator                   |                  |                                             |
// | checkout cut short, Worker | not asked first  | removed and cloned again, then as above     |
// | checkout cut short,        | not asked        | refused naming the folder and the sign,     |
// | Operator                   |                  | left as it is                               |
// | index lock left, Worker    | not asked first  | warned of, removed and cloned again         |
// | index lock left, Operator  | not asked        | refused naming the lock: "once no git runs  |
// |                            |                  | there, remove <folder>/.git/index.lock"     |
//
// Reused clone: a folder of the worker's own that already held a clone
// before the clone step (".git" a folder, none of the above) holds whatever
// the last run left: a stopped, killed or refused task's edits, and the
// previous task's checkout. The first time this process works on it, it is
// made what a fresh clone would be before anything reads it:
//
// | found                                  | done                                          |
// |----------------------------------------|-----------------------------------------------|
// | a .git the customer's code can change  | its configuration rewritten to what the clone |
// |   (configuration, hooks, attributes)   |   wrote and the worker's own keys, every hook |
// |                                        |   but git's samples and .git/info/attributes  |
// |                                        |   removed; each change named in a warning     |
// | no commit                              | the empty-repository road above, nothing else |
// | a rebase, merge, cherry-pick, revert   | aborted, with a warning                       |
// |   or am                                |                                               |
// | changes or untracked files, but the    | set aside in a stash entry (the worker's      |
// |   untracked files the commit leaves    |   identity), named in a warning with the      |
// |   out                                  |   command that brings them back               |
// | a submodule at another commit than the | checked out at the recorded commit, named;    |
// |   index records                        |   refused where it holds work of its own      |
// | anything left after that               | the task refused at "Clone Repository",       |
// |                                        |   naming it, the owner where it is not the    |
// |                                        |   worker's user, git's reason and the entry;  |
// |                                        |   again at every later task until removed     |
// | then, in every case above but a refusal | the base fetched, HEAD detached at its newest |
// |                                        |   commit (the local copy after a warning when |
// |                                        |   the fetch fails), the submodules checked    |
// |                                        |   out at the base's; no branch moves; files   |
// |                                        |   in the checkout's way refused, named        |
//
// Only then does the process record the clone as taken: a task refused
// here and run again meets the step again, while the follow-ups of the task
// and a run of the same task after a later refusal keep the tree as the
// earlier run of this process left it. A folder this process cloned itself
// (fresh or again) is recorded at its clone. The operator's folders are never
// changed: before its checkout, the Create Branch step of a new task and the
// Checkout PR Branch step of a follow-up record their uncommitted tracked
// changes in a stash entry, since a rollback after failed test runs resets
// them, and name what they hold uncommitted, which the task's commit will
// carry (record_uncommitted_work).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/app_runner/app_runner_manager.hpp"
#include "services/plan_lint/lint_project.hpp"
#include "support/core/clock.hpp"
#include "workflow/customer_project_manager/folder_owner.hpp"

namespace rirorer::services::git {
struct FolderLook;
}  // namespace rirorer::services::git
namespace rirorer::services::git::provider {
class ContainerSwitchableGitServiceProvider;
}  // namespace rirorer::services::git::provider

namespace rirorer::workflow {
class ProcessRegistry;
class RepoManager;
}  // namespace rirorer::workflow

namespace rirorer::workflow::customer_project_manager {

class CommitPhase;

inline constexpr int START_APP_RETRY_COUNT = 1;
// The pause before a restart's run and between attempts.
inline constexpr double START_APP_WAIT_SECONDS = 10;

// Plan lint sees the task's repositories through it as LintProjects.
class CustomerProject : public services::plan_lint::LintProject {
 public:
  // Stores its arguments; builds and calls nothing. Waits go to `sleeper`
  // (a real one when null) and end at the stop of `exit_registry` (null:
  // the program's registry). `folder_owner` says who made the working copy;
  // `workdir` is the task's work directory, whose worker entries inside the
  // repository the commit leaves out.
  CustomerProject(std::string project_path,
                  std::shared_ptr<services::git::provider::ContainerSwitchableGitServiceProvider> git_service_provider,
                  std::shared_ptr<RepoManager> repo_manager,
                  std::shared_ptr<helper::app_runner::AppRunnerManagerFactory> app_runner_manager_factory,
                  std::shared_ptr<CommitPhase> commit_phase, std::string formatted_repo_name,
                  bool is_runner_app = false, bool is_selected = true,
                  FolderOwner folder_owner = FolderOwner::Operator, std::shared_ptr<core::Sleeper> sleeper = nullptr,
                  ProcessRegistry* exit_registry = nullptr, std::string workdir = "");

  const std::optional<std::string>& entry_point() const { return entry_point_; }
  const std::string& project_path() const { return project_path_; }
  const std::shared_ptr<RepoManager>& repo() const { return repo_; }
  // The provider shared with the repository manager and the commit phase.
  const std::shared_ptr<services::git::provider::ContainerSwitchableGitServiceProvider>& git_service_provider() const {
    return git_service_provider_;
  }
  const std::string& repo_name() const override;
  const std::string& formatted_repo_name() const override { return formatted_repo_name_; }
  bool is_selected() const { return is_selected_; }
  const std::string& local_dir() const override;
  const std::shared_ptr<CommitPhase>& commit_phase() const { return commit_phase_; }
  // The runner, set up first when there is none; null for a project that is not the runner.
  std::shared_ptr<helper::app_runner::AppRunnerManager> app();
  std::vector<std::string> container_names();
  bool pelverin_created();

  // Whether `name` is exactly the full or the short repository name (never for "").
  bool matches(const std::string& name) const override;
  // Clones (skipped when cloned), gives an empty repository its first commit
  // or deals with an unfinished clone (above), sets up the runner.
  void setup_clone();
  // For a folder of the operator's, before the task's first change (the
  // checkout of `task_branch`): its uncommitted changes of tracked files,
  // staged and unstaged, recorded in a stash entry without touching a file,
  // and a warning naming the uncommitted changes and untracked files outside
  // what the commit leaves out, which the task's commit will carry, with the
  // entry and the command that brings it back; where HEAD is detached, its
  // commit and the command that goes back to it, as the task leaves the
  // folder on `task_branch`. A clean folder on a branch: nothing. Raises
  // when the record fails, so that no change follows an unrecorded folder.
  // Nothing for the worker's own folders.
  void record_uncommitted_work(const std::string& task_branch);
  // A look at the folder, and putting back what changed in it since
  // (RepoManager::look_at_folder, put_back_folder), with what the commit
  // leaves out left out: the read-only guard's on a folder of the operator's.
  services::git::FolderLook look_at_folder();
  std::vector<std::string> put_back_folder(const services::git::FolderLook& look);
  FolderOwner folder_owner() const { return folder_owner_; }
  // Stops and drops the runner, then builds a new one.
  void recreate_setup();
  void start_app();
  // Stops the application, then returns the repository's git to the host.
  void stop_app();
  void cleanup();
  // The runner's start-error flag; false without a runner (never builds one).
  bool has_start_errors() const;
  // The pending diff (new files included); "" after a failure. The index is
  // reset afterwards in every case.
  std::string get_diff();

 private:
  void ensure_setup();
  // The clone set-up of a folder without a commit; `cloned_again`: the
  // folder was just cloned again for an unfinished clone.
  void settle_empty_clone(bool cloned_again);
  // A reused clone of the worker's own made what a fresh clone would be
  // (the table above); records it as taken by this process at the end.
  void take_reused_clone();
  // The submodules a reused clone holds at other commits than recorded,
  // checked out and named; refused where one holds work of its own.
  void take_moved_submodules(bool before_checkout);
  // Refuses the task at the reused clone's step, saying what is wrong,
  // whether anything was checked out and what ends the refusals (`until`).
  [[noreturn]] void refuse_reused_clone(const std::string& what, bool before_checkout, const std::string& until);
  // The paths that the commit leaves out of this repository.
  std::vector<std::string> commit_exclusions() const;
  // A folder the set-up cannot take as it is (`unfinished` says why):
  // refused for the operator's folder (its message then `operators_fix`),
  // warned of, removed and cloned again for the worker's own.
  void clone_unfinished_again(const std::string& unfinished, const std::string& operators_fix);
  // app(), or an error for a project that has no runner.
  helper::app_runner::AppRunnerManager& required_app();
  // A pause of a start; leaves through ExitRequest once a stop is taken.
  void pause_before_start() const;

  std::string project_path_;
  std::shared_ptr<services::git::provider::ContainerSwitchableGitServiceProvider> git_service_provider_;
  std::string formatted_repo_name_;
  std::shared_ptr<RepoManager> repo_;
  std::shared_ptr<helper::app_runner::AppRunnerManagerFactory> app_runner_manager_factory_;
  std::shared_ptr<helper::app_runner::AppRunnerManager> app_;
  std::optional<std::string> entry_point_;
  bool is_setup_ = false;
  bool first_run_ = true;
  std::shared_ptr<CommitPhase> commit_phase_;
  bool is_runner_app_;
  bool is_selected_;
  FolderOwner folder_owner_;
  std::shared_ptr<core::Sleeper> sleeper_;
  ProcessRegistry* exit_registry_;
  std::string workdir_;
};

}  // namespace rirorer::workflow::customer_project_manager
