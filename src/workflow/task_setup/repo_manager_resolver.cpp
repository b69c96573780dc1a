/*
 * Builds callables that turn a repository's folder, integration record and git provider into a
 * repository manager over a hosting backend. One template holds the steps, and the two public
 * functions differ only in the manager class and in where tokens come from. The backend is chosen
 * on each call from the record passed in, so building a resolver fixes nothing about a repository.
 */
#include "workflow/task_setup/repo_manager_resolver.hpp"

#include <utility>

#include "services/git/hosting/git_api_backend_choice.hpp"
#include "workflow/repo_manager.hpp"

namespace rirorer::workflow::task_setup {
namespace {

// The backend chosen for the integration, then a manager of type M over it.
template <class M>
customer_project_manager::RepoManagerResolver resolver_of(std::shared_ptr<http::HttpClient> http_client,
                                                          services::git::TokenSource token_source) {
  // The lambda holds a share of the client, which therefore lives at least as long as the
  // resolver, and it can be called once per repository because it never moves the client out.
  return [http_client = std::move(http_client), token_source](
             const std::string& repo_local_dir, const data::RepositoryIntegration& repository_integration,
             const std::shared_ptr<services::git::provider::GitServiceProvider>& git_service_provider)
             -> std::shared_ptr<RepoManager> {
    const services::git::GitApiServiceChoice choice =
        services::git::resolve_git_api_service(repository_integration.provider,
                                               repository_integration.personal_access_token,
                                               repository_integration.git_remote_strategy);
    // M needs a constructor that takes these five arguments, and its pointer must convert to a
    // RepoManager pointer. A record without a repo_name gives the manager an empty name instead of
    // failing here.
    return std::make_shared<M>(git_service_provider,
                               services::git::make_git_api_service(choice, http_client, token_source),
                               repository_integration.repo_name.value_or(""), repository_integration.main_branch,
                               repo_local_dir);
  };
}

}  // namespace

customer_project_manager::RepoManagerResolver repo_manager_resolver(std::shared_ptr<http::HttpClient> http_client,
                                                                    services::git::TokenSource token_source) {
  return resolver_of<RepoManager>(std::move(http_client), token_source);
}

customer_project_manager::RepoManagerResolver mock_repo_manager_resolver(
    std::shared_ptr<http::HttpClient> http_client) {
  return resolver_of<RepoManagerWithNoServerPush>(std::move(http_client),
                                                  services::git::TokenSource::REPOSITORY_SETTINGS);
}

}  // namespace rirorer::workflow::task_setup
