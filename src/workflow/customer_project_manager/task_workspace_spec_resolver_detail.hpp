#pragma once
// The steps the workspace resolvers share, for their tests.
#include "workflow/customer_project_manager/task_workspace_spec_resolver.hpp"

namespace rirorer::workflow::customer_project_manager {

// ---- the task environment file ----

// The entries of a dotenv-style file, in file order (a repeated name keeps its
// first position and takes the later value). Lines are trimmed; blank lines,
// lines starting with "#", lines without "=" and lines with an empty name are
// skipped; the value is everything after the first "=", trimmed, then
// stripped of double quotes and then of single quotes at its ends. A file
// that cannot be opened or read is a warning, and what was read before the
// failure is returned; content that is not UTF-8 is a core::DecodeError.
EnvVars _load_env_file(const std::string& file_path);

// Merges the custom env file (when given and not empty) and the host
// variables the task names (a host value wins unless it is unset or empty),
// and writes them through the path manager. Returns the file's path, or
// absent when there is nothing to write (no file is written then).
std::optional<std::string> _create_env_file_path(const data::RirorerTask& rirorer_task,
                                                 const PathManager& path_manager,
                                                 const std::optional<std::string>& custom_env_file_path = std::nullopt);

// ---- the shared core ----

// Full names of the repositories the user selected, or absent when the task
// carries no selection (every repository counts as selected). Ids are mapped
// through the task's own repositories; an id that names none is kept as it is.
std::optional<std::set<std::string>> _resolve_selected_repo_names(const data::RirorerTask& rirorer_task);

// Builds the spec from `repo_integrations` (default: the task's repositories)
// with `runner_app_name` (default: the task's tests-target repository) as
// runner, asking `get_local_dir_fn` for each repository's folder, whose maker
// is `folder_owner`. Fails with
// core::InvalidValueError when the runner is not among the repositories, and
// when a short name is missing, is "." or "..", or is shared by two
// repositories (the last two before anything is written).
TaskWorkspaceSpec _resolve_task_workspace_spec(
    const data::RirorerTask& rirorer_task, const PathManager& path_manager, const GetLocalDirFn& get_local_dir_fn,
    const RepoManagerResolver& repo_manager_resolver,
    const std::optional<std::string>& custom_env_file_path = std::nullopt,
    const std::optional<std::vector<data::RepositoryIntegration>>& repo_integrations = std::nullopt,
    const std::optional<std::string>& runner_app_name = std::nullopt,
    FolderOwner folder_owner = FolderOwner::Operator);

}  // namespace rirorer::workflow::customer_project_manager
