#pragma once
// Makes the git services of one repository integration under one committer
// identity: the host service once, and a container service at each switch
// into a container. The committer name and e-mail address are fixed when the
// factory is made (the integration's, else the worker's own); the token and
// the remote strategy are read from the integration each time a service is
// made, so a replaced token reaches the next service only.
//
// Each call makes a new service and logs one debug line naming the kind of
// service, the committer name and e-mail address, and the remote strategy
// (host) or the container and its working folder (container); never the
// token. Nothing fails here; a container that does not run shows at the
// container service's first command.
#include <memory>
#include <optional>
#include <string>

#include "data/github_integration.hpp"
#include "services/git/branch_record.hpp"
#include "services/git/git_service.hpp"

namespace rirorer::services::git::provider {

class GithubServiceFactory {
 public:
  // Shares ownership of the integration, which it reads but never changes.
  // Every service it makes shares `branch_record` (branch_record.hpp); a
  // null one is kept in memory for this factory's services.
  explicit GithubServiceFactory(std::shared_ptr<const data::RepositoryIntegration> repository_integration,
                                std::shared_ptr<BranchRecord> branch_record = nullptr);

  const data::RepositoryIntegration& repository_integration() const { return *repository_integration_; }
  const std::string& committer_name() const { return committer_name_; }
  const std::string& committer_email() const { return committer_email_; }

  // A new GitServiceLocal with the committer identity, token and strategy.
  std::shared_ptr<GitService> create_local_service() const;
  // A new DockerGitService for the container, git working in `working_dir`
  // there (the container's default folder when absent), authenticating
  // remotes of the integration's hosting service.
  std::shared_ptr<GitService> create_docker_service(const std::string& container_name,
                                                    const std::optional<std::string>& working_dir) const;

 private:
  std::shared_ptr<const data::RepositoryIntegration> repository_integration_;
  std::string committer_name_;
  std::string committer_email_;
  std::shared_ptr<BranchRecord> branch_record_;
};

}  // namespace rirorer::services::git::provider
