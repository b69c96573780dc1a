#pragma once
// Routes one repository's git work into its dev container around the commit,
// push and pull-request steps, when the repository's commit strategy asks
// for commits on the container and its container runs, and back to the host
// afterwards. It works by switching the repository's git-service provider,
// which the repository manager asks at every operation.
//
// | state   | flag  | provider's current service                     |
// |---------|-------|------------------------------------------------|
// | host    | false | the host service made with the provider        |
// | routed  | true  | the container service of the last switch       |
//
// before_commit_phase: with the container strategy and a state naming a
// container, switches (again, when already routed) into it; without a
// container it only logs that it skipped. after_commit_phase: always back to
// the host; when it was routed and a branch is named, the host clone's branch
// is reset to origin's, since the push was made from the container.
// Nothing is caught: every failure reaches the caller.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "workflow/strategies/git_commit_strategy.hpp"
#include "workflow/customer_project_manager/container_target.hpp"

namespace rirorer::services::git::provider {
class ContainerSwitchableGitServiceProvider;
}  // namespace rirorer::services::git::provider

namespace rirorer::workflow {
class RepoManager;
}  // namespace rirorer::workflow

namespace rirorer::workflow::customer_project_manager {

// The repository's dev-container state now, or none.
using ContainerStateResolver = std::function<std::optional<ContainerTarget>()>;

class CommitPhase {
 public:
  // Without a resolver: never a container.
  CommitPhase(std::string repo_name,
              std::shared_ptr<services::git::provider::ContainerSwitchableGitServiceProvider> provider,
              data::GitCommitStrategy strategy, std::shared_ptr<RepoManager> repo,
              ContainerStateResolver resolve_container_state = nullptr);

  void before_commit_phase();
  void after_commit_phase(const std::optional<std::string>& branch_name = std::nullopt);

 private:
  std::string repo_name_;
  std::shared_ptr<services::git::provider::ContainerSwitchableGitServiceProvider> provider_;
  data::GitCommitStrategy strategy_;
  std::shared_ptr<RepoManager> repo_;
  ContainerStateResolver resolve_container_state_;
  bool on_container_ = false;
};

}  // namespace rirorer::workflow::customer_project_manager
