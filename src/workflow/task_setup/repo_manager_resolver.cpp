#include "workflow/task_setup/repo_manager_resolver.hpp"

#include "services/git/bitbucket_api_service.hpp"
#include "services/git/github_api_service.hpp"
#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::task_setup {
namespace {

constexpr logging::FileLogger<"rirorer.workflow.task_setup.repo_manager_resolver"> logger{};

bool has_token(const std::optional<std::string>& token) { return token && !token->empty(); }

}  // namespace

GitApiServiceChoice resolve_git_api_service(data::GitProvider provider,
                                             const std::optional<std::string>& personal_access_token,
                                             data::GitRemoteStrategy git_remote_strategy,
                                             const GhCliAvailability& gh_is_available) {
  auto& log = logger();
  const bool host_mode = git_remote_strategy == data::GitRemoteStrategy::HOST;
  const std::string token = personal_access_token.value_or("");
  if (provider == data::GitProvider::BITBUCKET) {
    if (host_mode && !has_token(personal_access_token)) throw core::InvalidValueError(BITBUCKET_HOST_MODE_MESSAGE);
    log.debug_ui("Using Bitbucket API Service");
    return {GitApiBackend::BITBUCKET_API, token};
  }
  if (host_mode) {
    if (gh_is_available()) {
      log.debug_ui("Using gh CLI GitHub API Service (host mode)");
      return {GitApiBackend::GH_CLI, ""};
    }
    if (has_token(personal_access_token)) {
      log.warn_ui("gh CLI unavailable; falling back to PAT-based GitHub API Service");
      return {GitApiBackend::GITHUB_API, token};
    }
    log.warn_ui("gh CLI unavailable and no git token; PR/comments disabled (branch still pushed)");
    return {GitApiBackend::NO_OP, ""};
  }
  log.debug_ui("Using GitHub API Service");
  return {GitApiBackend::GITHUB_API, token};
}

std::shared_ptr<services::git::GitApiService> make_git_api_service(const GitApiServiceChoice& choice) {
  switch (choice.backend) {
    case GitApiBackend::GITHUB_API:
      return services::git::create_github_api_service(choice.personal_access_token);
    case GitApiBackend::GH_CLI:
      return std::make_shared<services::git::GhCliGitApiService>();
    case GitApiBackend::NO_OP:
      return std::make_shared<services::git::NoOpGitApiService>();
    case GitApiBackend::BITBUCKET_API:
      return services::git::create_bitbucket_api_service(choice.personal_access_token);
  }
  throw core::InvalidValueError("Unknown hosting API backend");
}

namespace {

// The backend chosen for the integration, then a manager of type M over it.
template <class M>
std::shared_ptr<RepoManager> build_repo_manager(
    const std::string& repo_local_dir, const data::RepositoryIntegration& repository_integration,
    const std::shared_ptr<services::git::provider::GitServiceProvider>& git_service_provider) {
  const GitApiServiceChoice choice =
      resolve_git_api_service(repository_integration.provider, repository_integration.personal_access_token,
                              repository_integration.git_remote_strategy);
  return std::make_shared<M>(git_service_provider, make_git_api_service(choice),
                             repository_integration.repo_name.value_or(""), repository_integration.main_branch,
                             repo_local_dir);
}

}  // namespace

std::shared_ptr<RepoManager> resolve_repo_manager(
    const std::string& repo_local_dir, const data::RepositoryIntegration& repository_integration,
    const std::shared_ptr<services::git::provider::GitServiceProvider>& git_service_provider) {
  return build_repo_manager<RepoManager>(repo_local_dir, repository_integration, git_service_provider);
}

std::shared_ptr<RepoManager> resolve_mock_repo_manager(
    const std::string& repo_local_dir, const data::RepositoryIntegration& repository_integration,
    const std::shared_ptr<services::git::provider::GitServiceProvider>& git_service_provider) {
  return build_repo_manager<RepoManagerWithNoServerPush>(repo_local_dir, repository_integration,
                                                         git_service_provider);
}

}  // namespace rirorer::workflow::task_setup
