#pragma once
// Everything the run needs to know about where a task's repositories live:
// the work directory, one repository spec per repository (in the task's
// order), the runner repository and the function that builds repository
// managers. Built once per task by a workspace spec resolver and only read
// afterwards.
#include <memory>
#include <string>
#include <vector>

#include "workflow/customer_project_manager/customer_repository_spec.hpp"
#include "workflow/customer_project_manager/repo_manager_resolver_protocol.hpp"

namespace rirorer::workflow::customer_project_manager {

using CustomerRepositorySpecPtr = std::shared_ptr<const CustomerRepositorySpec>;

class TaskWorkspaceSpec {
 public:
  // `runner_repository` must be one of the elements of `repositories` (the
  // same object); anything else is a core::InvalidValueError.
  TaskWorkspaceSpec(std::string workdir, std::vector<CustomerRepositorySpecPtr> repositories,
                    CustomerRepositorySpecPtr runner_repository, RepoManagerResolver repo_manager_resolver);

  const std::string& workdir() const { return workdir_; }
  const std::vector<CustomerRepositorySpecPtr>& repositories() const { return repositories_; }
  const CustomerRepositorySpec& runner_repository() const { return *runner_repository_; }
  const CustomerRepositorySpecPtr& runner_repository_ptr() const { return runner_repository_; }
  const RepoManagerResolver& repo_manager_resolver() const { return repo_manager_resolver_; }

  // The worker's folder inside the runner repository: <runner local_dir>/pelverin.
  std::string runner_pelverin_dir() const;

  // Compares the work directory, the repositories and the runner by value.
  // The resolver is a callable and has no equality; it is left out.
  bool operator==(const TaskWorkspaceSpec& other) const;

 private:
  std::string workdir_;
  std::vector<CustomerRepositorySpecPtr> repositories_;
  CustomerRepositorySpecPtr runner_repository_;
  RepoManagerResolver repo_manager_resolver_;
};

}  // namespace rirorer::workflow::customer_project_manager
