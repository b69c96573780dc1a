#include "services/git/provider/container_switchable_git_service_provider.hpp"

#include <utility>

#include "services/git/docker_git_service.hpp"

namespace rirorer::services::git::provider {

ContainerSwitchableGitServiceProvider::ContainerSwitchableGitServiceProvider(
    std::shared_ptr<const data::RepositoryIntegration> github_integration, std::shared_ptr<BranchRecord> branch_record)
    : factory_(std::move(github_integration), std::move(branch_record)), local_(factory_.create_local_service()), current_(local_) {}

void ContainerSwitchableGitServiceProvider::switch_to_container_git(const std::string& container_name,
                                                                    const std::optional<std::string>& working_dir) {
  current_ = factory_.create_docker_service(container_name, working_dir);
}

bool ContainerSwitchableGitServiceProvider::is_container_git() const {
  return dynamic_cast<const DockerGitService*>(current_.get()) != nullptr;
}

}  // namespace rirorer::services::git::provider
