#pragma once
// The one provider of the system: it holds a repository's host git service
// for its whole life and hands out either that service or a container
// service, switching between them at any time.
//
// | state     | entered by                              | current()                             | is_container_git() |
// |-----------|-----------------------------------------|---------------------------------------|--------------------|
// | host      | construction; switch_to_local_git()     | the host service made at construction | false              |
// | container | switch_to_container_git(name, dir)      | the container service of that call    | true               |
//
// Both switches are valid in every state and any number of times.
//
// Every switch into a container makes a new container service (which writes
// its git identity afresh at its first need); the one it replaces is only
// released. The provider logs nothing of its own and takes no lock: the
// workflow switches and uses it from one thread.
#include <memory>
#include <optional>
#include <string>

#include "data/github_integration.hpp"
#include "services/git/provider/git_service_provider.hpp"
#include "workflow/github_service_factory.hpp"

namespace rirorer::services::git::provider {

class ContainerSwitchableGitServiceProvider final : public GitServiceProvider {
 public:
  // Makes the factory and, through it, the host service (the factory logs its line).
  // Both share `branch_record`, the worker's record of the branches it
  // fetched and pushed (null: one in memory).
  explicit ContainerSwitchableGitServiceProvider(std::shared_ptr<const data::RepositoryIntegration> github_integration,
                                                 std::shared_ptr<BranchRecord> branch_record = nullptr);

  std::shared_ptr<GitService> current() const override { return current_; }
  // Back to the host service made at construction; valid in every state.
  void switch_to_local_git() { current_ = local_; }
  // A new container service becomes current. A failure while it is made
  // leaves the current service as it was.
  void switch_to_container_git(const std::string& container_name,
                               const std::optional<std::string>& working_dir = std::nullopt);
  // Whether the current service is a container service.
  bool is_container_git() const;

 private:
  GithubServiceFactory factory_;
  std::shared_ptr<GitService> local_;
  std::shared_ptr<GitService> current_;
};

}  // namespace rirorer::services::git::provider
