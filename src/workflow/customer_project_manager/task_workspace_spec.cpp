/*
 * Guards and compares the description of a task's workspace. The constructor moves its arguments
 * in, then refuses a runner outside the list and any empty entry, which is why the methods that
 * follow dereference the pointers without testing them.
 */
#include "workflow/customer_project_manager/task_workspace_spec.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "support/core/errors.hpp"
#include "workflow/context/pelverin_constants.hpp"

namespace rirorer::workflow::customer_project_manager {

TaskWorkspaceSpec::TaskWorkspaceSpec(std::string workdir, std::vector<CustomerRepositorySpecPtr> repositories,
                                     CustomerRepositorySpecPtr runner_repository,
                                     RepoManagerResolver repo_manager_resolver)
    : workdir_(std::move(workdir)),
      repositories_(std::move(repositories)),
      runner_repository_(std::move(runner_repository)),
      repo_manager_resolver_(std::move(repo_manager_resolver)) {
  // Readers find the runner among the repositories; a spec without one is never made.
  if (!runner_repository_ ||
      std::find(repositories_.begin(), repositories_.end(), runner_repository_) == repositories_.end())
    throw core::InvalidValueError("The runner repository must be one of the workspace's repositories");
  // The runner is known to be non-null by now; an empty pointer elsewhere in the list would crash
  // operator==, which dereferences the elements.
  for (const auto& repository : repositories_)
    if (!repository) throw core::InvalidValueError("A workspace repository must not be empty");
}

std::string TaskWorkspaceSpec::runner_pelverin_dir() const {
  return (std::filesystem::path(runner_repository_->local_dir()) / context::PELVERIN_REPO_FOLDER).string();
}

bool TaskWorkspaceSpec::operator==(const TaskWorkspaceSpec& other) const {
  if (workdir_ != other.workdir_ || repositories_.size() != other.repositories_.size()) return false;
  // Position counts: the same repositories in another order make the specs unequal. The size test
  // above keeps the index within both lists.
  for (std::size_t i = 0; i < repositories_.size(); ++i)
    if (*repositories_[i] != *other.repositories_[i]) return false;
  return *runner_repository_ == *other.runner_repository_;
}

}  // namespace rirorer::workflow::customer_project_manager
