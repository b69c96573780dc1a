#pragma once
// The function that builds a repository's manager when a task's projects are
// wired: from the repository's working-copy folder, its integration and the
// provider of the git service to use for it (on the host or in a container).
// Real runs build a manager that pushes and posts; mock runs one that never
// does. Any callable of this shape fits.
#include <functional>
#include <memory>
#include <string>

#include "data/github_integration.hpp"

namespace rirorer::services::git::provider {
class GitServiceProvider;
}  // namespace rirorer::services::git::provider

namespace rirorer::workflow {
class RepoManager;
}  // namespace rirorer::workflow

namespace rirorer::workflow::customer_project_manager {

using RepoManagerResolver = std::function<std::shared_ptr<RepoManager>(
    const std::string& repo_local_dir, const data::RepositoryIntegration& repository_integration,
    const std::shared_ptr<services::git::provider::GitServiceProvider>& git_service_provider)>;

}  // namespace rirorer::workflow::customer_project_manager
