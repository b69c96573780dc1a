#pragma once
// The repository managers of a task's repositories, each over the hosting
// backend that the hosting module's choice table
// (services/git/hosting/git_api_backend_choice.hpp) picks for the
// repository's provider, token and remote strategy. The backends that speak
// HTTP get the run's one client.
#include <memory>

#include "services/git/hosting/token_source.hpp"
#include "workflow/customer_project_manager/repo_manager_resolver_protocol.hpp"

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::workflow::task_setup {

// The resolver that workspace specs of platform and self-hosted tasks carry:
// the backend chosen from the record's provider, token and strategy, for a
// RepoManager over the caller's provider and folder, with the record's full
// name and main branch (absent stays absent). `token_source` says where the
// records' tokens come from: the repositories' own settings for the
// repositories a task names, the worker's settings for the operator's
// checkouts. Errors of the choice pass.
customer_project_manager::RepoManagerResolver repo_manager_resolver(std::shared_ptr<http::HttpClient> http_client,
                                                                    services::git::TokenSource token_source);

// The resolver of mock runs: the same choice for the repositories a task
// names, for a RepoManagerWithNoServerPush (skips every commit, push, pull
// request and reply).
customer_project_manager::RepoManagerResolver mock_repo_manager_resolver(
    std::shared_ptr<http::HttpClient> http_client);

}  // namespace rirorer::workflow::task_setup
