#pragma once
// Turning a task into its workspace spec. Three resolvers share one core:
//   - TaskWorkspaceSpecResolver: platform tasks; each repository gets a
//     folder of its short name under the work directory, to be cloned into;
//   - MockTaskWorkspaceSpecResolver: mock runs on repositories already on
//     disk, with repository managers that never push or post;
//   - SelfHostedTaskWorkspaceSpecResolver: a task that carries repositories
//     resolves like a platform task; one that carries none is described from
//     the operator's own clones.
// The core also writes the task's environment file (<workdir>/.env.pelverin)
// from the operator's custom env file and the host variables the task names.
// Environment values are never logged, only names, counts and paths.
//
// The repositories of one task must have distinct short names (the last
// piece of owner/name), each a usable folder name; a task that breaks this is
// rejected before any file or folder is made.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/git_remote_strategy.hpp"
#include "data/github_integration.hpp"
#include "data/mock_repo_path.hpp"
#include "data/rirorer_task.hpp"
#include "workflow/customer_project_manager/clone_inspector.hpp"
#include "workflow/customer_project_manager/repo_manager_resolver_protocol.hpp"
#include "workflow/customer_project_manager/task_workspace_spec.hpp"
#include "workflow/startup_app_strategy.hpp"

namespace rirorer::workflow {
class PathManager;
}  // namespace rirorer::workflow

namespace rirorer::workflow::customer_project_manager {

// Variables in insertion order; a name appears once.
using EnvVars = std::vector<std::pair<std::string, std::string>>;
// Short repository name -> the repository's working-copy folder.
using GetLocalDirFn = std::function<std::string(const std::string& repo_name)>;

// ---- resolvers ----

// The platform resolver: every repository gets <workdir>/<short name>, made
// when missing. Where the run clones (`clone_repository`, the workflow
// configuration's) it is the worker's own folder to clone into
// (FolderOwner::Worker); where cloning is off (--project-path, or the
// configuration's `clone_repository` false) it holds a checkout of the
// operator's (FolderOwner::Operator), as the other resolvers' folders do. A
// folder that would lie outside the work directory (through a symbolic link),
// or take the place of the run's own files there (SSH keys, environment file,
// downloads, logs, tool folders, state file), is a core::InvalidValueError.
class TaskWorkspaceSpecResolver {
 public:
  // `repo_manager_resolver` builds the repository managers of the resolved
  // tasks (for real runs the one that pushes and posts).
  TaskWorkspaceSpecResolver(std::shared_ptr<const PathManager> path_manager, StartupAppStrategy startup_strategy,
                            std::optional<std::string> custom_env_file_path,
                            RepoManagerResolver repo_manager_resolver, bool clone_repository);
  virtual ~TaskWorkspaceSpecResolver() = default;
  TaskWorkspaceSpecResolver(const TaskWorkspaceSpecResolver&) = delete;
  TaskWorkspaceSpecResolver& operator=(const TaskWorkspaceSpecResolver&) = delete;

  // A new spec for the task; errors of the resolution reach the caller.
  virtual TaskWorkspaceSpec resolve(const data::RirorerTask& rirorer_task);

  const PathManager& path_manager() const { return *path_manager_; }
  StartupAppStrategy startup_strategy() const { return startup_strategy_; }
  const std::optional<std::string>& custom_env_file_path() const { return custom_env_file_path_; }
  const RepoManagerResolver& repo_manager_resolver() const { return repo_manager_resolver_; }
  bool clone_repository() const { return clone_repository_; }

 private:
  std::shared_ptr<const PathManager> path_manager_;
  StartupAppStrategy startup_strategy_;
  std::optional<std::string> custom_env_file_path_;
  RepoManagerResolver repo_manager_resolver_;
  bool clone_repository_;
};

// Mock runs: each repository's folder is the path of the project-path entry
// named after its short name; no custom env file.
class MockTaskWorkspaceSpecResolver : public TaskWorkspaceSpecResolver {
 public:
  // `repo_manager_resolver`: the one that builds managers which never push.
  MockTaskWorkspaceSpecResolver(std::shared_ptr<const PathManager> path_manager,
                                std::vector<data::MockProjectPath> project_paths, StartupAppStrategy startup_strategy,
                                RepoManagerResolver repo_manager_resolver);

  TaskWorkspaceSpec resolve(const data::RirorerTask& rirorer_task) override;

  // The path of the first entry named exactly `repo_name`, as stored.
  // core::InvalidValueError naming the repository when no entry has that name.
  std::string mock_project_path(const std::string& repo_name) const;

  const std::vector<data::MockProjectPath>& project_paths() const { return project_paths_; }

 private:
  std::vector<data::MockProjectPath> project_paths_;
};

// One clone of a self-hosted clean task, keyed by its short name.
struct CloneEntry {
  std::string repo_name;  // short name
  data::RepositoryIntegration integration;
  std::string clone_dir;
  bool operator==(const CloneEntry&) const = default;
};
// In the order of the clone folders.
using CloneTable = std::vector<CloneEntry>;

// The operator's settings of a self-hosted run; every one may be left out.
struct SelfHostedOptions {
  // --project-path values in order; absent or empty: the work directory when
  // it is a clone.
  std::optional<std::vector<std::string>> project_paths;
  std::optional<std::string> git_token;  // a secret
  data::GitRemoteStrategy git_remote_strategy = data::GitRemoteStrategy::HOST;
  std::optional<std::string> runner_repo;  // full or short name
  // short repository name -> base branch
  std::optional<std::map<std::string, std::string>> base_branch_overrides;
  // Default: a new GitCloneInspector.
  std::shared_ptr<CloneInspector> clone_inspector;
  // The managers of the operator's clones (a task naming no repositories),
  // whose tokens are the worker's; default: the resolver of the repositories
  // a task names.
  RepoManagerResolver clone_repo_manager_resolver;
  // Whether the run clones the repositories a task names (the workflow
  // configuration's clone_repository: off with --project-path).
  bool clone_repository = true;
};

class SelfHostedTaskWorkspaceSpecResolver : public TaskWorkspaceSpecResolver {
 public:
  SelfHostedTaskWorkspaceSpecResolver(std::shared_ptr<const PathManager> path_manager,
                                      StartupAppStrategy startup_strategy,
                                      std::optional<std::string> custom_env_file_path,
                                      RepoManagerResolver repo_manager_resolver, SelfHostedOptions options = {});

  // A task with repositories: as the platform resolver. A clean task: its
  // repositories are derived from the operator's clones (inspected anew on
  // every call), the overrides applied and the runner chosen. Errors, each a
  // core::InvalidValueError unless the inspector raises its own, in order:
  //   no project path and the work directory no clone   names --project-path
  //   two clones with one short name                    names the name and both folders
  //   an override for no clone's short name             names the unknown and the valid names
  //   a runner_repo that names no clone                 names it and the clones
  //   several clones and no runner_repo                 names them and --runner-repo
  TaskWorkspaceSpec resolve(const data::RirorerTask& rirorer_task) override;

  std::vector<std::string> resolve_clone_paths() const;
  CloneTable resolve_repo_integrations() const;
  std::string resolve_runner_app_name(const CloneTable& clone_by_repo) const;

  const std::vector<std::string>& project_paths() const { return project_paths_; }
  const std::optional<std::string>& git_token() const { return git_token_; }
  data::GitRemoteStrategy git_remote_strategy() const { return git_remote_strategy_; }
  const std::optional<std::string>& runner_repo() const { return runner_repo_; }
  const std::map<std::string, std::string>& base_branch_overrides() const { return base_branch_overrides_; }
  CloneInspector& clone_inspector() const { return *clone_inspector_; }

 private:
  std::vector<std::string> project_paths_;
  std::optional<std::string> git_token_;
  data::GitRemoteStrategy git_remote_strategy_;
  std::optional<std::string> runner_repo_;
  std::map<std::string, std::string> base_branch_overrides_;
  std::shared_ptr<CloneInspector> clone_inspector_;
  RepoManagerResolver clone_repo_manager_resolver_;
};

// The start-up check of the self-hosted command's clones, made before any
// task is claimed, so that a wrong path or runner costs no task: each clone
// passes check_clone_work_tree (clone_inspector.hpp), in the order given;
// then a non-empty `runner_repo` must name one of them as resolve() matches
// it (the full or the short repository name), which is checked when every
// clone's origin can be read. Throws core::InvalidValueError, for the runner
// with resolve()'s message.
void check_given_clones(const std::vector<std::string>& clone_paths, const std::optional<std::string>& runner_repo);

// The operator's checkouts of a self-hosted run, as resolve() takes them for
// a task that names no repositories: the project paths, else the work
// directory when it is a git clone (a ".git" folder or file), else none.
std::vector<std::string> operator_clone_paths(const std::vector<std::string>& project_paths,
                                              const std::string& workdir);

// The start-up warnings about the checkouts: mistakes that a task naming
// its repositories never meets and one naming none would be refused or fail
// for, said before any task is claimed, one line each with its fix. Nothing
// is refused and the remote is never asked.
//   a checkout whose origin names no repository  resolve()'s refusal of the URL, the checkout and
//   on a hosting service (a path, a file: URL)    the `git remote set-url` that mends it
//   two or more checkouts, no runner_repo        names the checkouts and --runner-repo
//   overrides and no checkout at all             names the overrides: none can apply
//   an override key that is no checkout's short  resolve()'s message for it within the line
//   name (when every checkout's origin is read)
//   a checkout with an origin but none of        names the checkout and the `git remote set-head`
//   origin/HEAD, origin/main, origin/master       command that mends it
// Lines come in that order; none when nothing is wrong.
std::vector<std::string> given_clones_warnings(const std::vector<std::string>& clone_paths,
                                               const std::optional<std::string>& runner_repo,
                                               const std::map<std::string, std::string>& base_branch_overrides);

}  // namespace rirorer::workflow::customer_project_manager
