/*
 * Settles one committer identity at construction and then builds git services from it on demand.
 * The constructor fixes the name and e-mail address, while the two create methods go back to the
 * shared integration for the token and the hosting provider. Both hand the same branch record to
 * what they build, which is how a host service and a container service come to share it.
 */
#include "workflow/github_service_factory.hpp"

#include <utility>

#include "services/git/hosting/provider_description.hpp"
#include "services/git/docker_git_service.hpp"
#include "services/git/git_service_local.hpp"
#include "support/core/enum_text.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "support/logging/file_logger.hpp"
#include "utils/constants.hpp"

namespace rirorer::services::git::provider {

namespace {

constexpr logging::FileLogger<"rirorer.services.git.provider.github_service_factory"> github_service_factory_logger{};

// The integration's value when it has text, else the worker's own.
std::string given_or(const std::optional<std::string>& value, std::string_view fallback) {
  return core::has_text(value) ? *value : std::string(fallback);
}

}  // namespace

GithubServiceFactory::GithubServiceFactory(std::shared_ptr<const data::RepositoryIntegration> repository_integration,
                                           std::shared_ptr<BranchRecord> branch_record)
    : repository_integration_(std::move(repository_integration)),
      branch_record_(branch_record ? std::move(branch_record) : std::make_shared<BranchRecord>()) {
  // The check stands before the first dereference: the initializer list only moves the pointer,
  // and the names are assigned in the body because reading them needs an integration that exists.
  if (!repository_integration_) throw core::InvalidValueError("The git-service factory needs a repository integration");
  // Name and address fall back separately: an integration with a name but no address commits under
  // its own name and RIRORER_EMAIL.
  committer_name_ = given_or(repository_integration_->committerName, utils::RIRORER_AUTHOR);
  committer_email_ = given_or(repository_integration_->committerEmail, utils::RIRORER_EMAIL);
}

std::shared_ptr<GitService> GithubServiceFactory::create_local_service() const {
  const data::GitRemoteStrategy strategy = repository_integration_->git_remote_strategy;
  github_service_factory_logger().debug(
      "Creating local GitHub service with committer name: {}, email: {}, remote strategy: {}", committer_name_,
      committer_email_, core::to_text(strategy));
  const std::string_view token_user = describe(repository_integration_->provider).token_user;
  return std::make_shared<GitServiceLocal>(committer_name_, committer_email_,
                                           repository_integration_->personal_access_token, strategy,
                                           DEFAULT_GIT_TIME_LIMIT, std::string(token_user), branch_record_);
}

std::shared_ptr<GitService> GithubServiceFactory::create_docker_service(
    const std::string& container_name, const std::optional<std::string>& working_dir) const {
  github_service_factory_logger().debug(
      "Creating Docker GitHub service with committer name: {}, email: {}, container: {}, working_dir: {}",
      committer_name_, committer_email_, container_name, working_dir.value_or("None"));
  // The repository's hosting service decides which remotes get the token
  // and in which form.
  DockerGitSettings settings;
  settings.provider = repository_integration_->provider;
  settings.branch_record = branch_record_;
  // An absent token becomes the empty text here, whereas the host service receives the optional
  // itself. An absent working folder is passed on as absent; the "None" above is for the log line
  // only.
  return std::make_shared<DockerGitService>(committer_name_, committer_email_,
                                            repository_integration_->personal_access_token.value_or(""), container_name,
                                            working_dir, std::move(settings));
}

}  // namespace rirorer::services::git::provider
