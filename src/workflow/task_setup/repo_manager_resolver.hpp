#pragma once
// The repository manager of one repository of a task, with the hosting-API
// backend that fits the repository: its provider, its remote strategy,
// whether it carries a token and, in host mode on GitHub, whether the
// operator's `gh` is installed and logged in. Rows are tried in order:
//
//   provider   strategy  token    gh           backend                 logged first
//   BITBUCKET  HOST      absent   not tested   InvalidValueError       nothing
//   BITBUCKET  any       any      not tested   BitbucketApiService     "Using Bitbucket API Service" (DEBUG_UI)
//   other      HOST      any      available    GhCliGitApiService      "Using gh CLI GitHub API Service (host mode)" (DEBUG_UI)
//   other      HOST      present  unavailable  GithubApiService        "gh CLI unavailable; falling back to PAT-based GitHub API Service" (WARN_UI)
//   other      HOST      absent   unavailable  NoOpGitApiService       "gh CLI unavailable and no git token; PR/comments disabled (branch still pushed)" (WARN_UI)
//   other      not HOST  any      not tested   GithubApiService        "Using GitHub API Service" (DEBUG_UI)
//
// A token counts as present when it is a non-empty text. Nothing is cached:
// every call chooses anew and runs the `gh` test again where the table asks.
// Each repository gets a backend of its own, so a Bitbucket repository's
// client keeps its account name for that repository only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/git_provider.hpp"
#include "data/git_remote_strategy.hpp"
#include "data/github_integration.hpp"
#include "services/git/gh_cli_git_api_service.hpp"
#include "support/core/enum_text.hpp"
#include "workflow/customer_project_manager/repo_manager_resolver_protocol.hpp"

namespace rirorer::workflow::task_setup {

// The hosting-API backends a repository manager talks to.
enum class GitApiBackend {
  BITBUCKET_API,  // BitbucketApiService(token), the Bitbucket Cloud REST API
  GH_CLI,         // GhCliGitApiService(): the operator's logged-in `gh`
  GITHUB_API,     // GithubApiService(token), the GitHub REST API
  NO_OP,          // NoOpGitApiService(): writes only warn, reads are empty
};

}  // namespace rirorer::workflow::task_setup

template <>
struct rirorer::core::EnumTable<rirorer::workflow::task_setup::GitApiBackend> {
  using E = rirorer::workflow::task_setup::GitApiBackend;
  static constexpr std::string_view type_name = "GitApiBackend";
  static constexpr EnumEntry<E> entries[] = {
      {E::BITBUCKET_API, "BITBUCKET_API", "BitbucketApiService"},
      {E::GH_CLI, "GH_CLI", "GhCliGitApiService"},
      {E::GITHUB_API, "GITHUB_API", "GithubApiService"},
      {E::NO_OP, "NO_OP", "NoOpGitApiService"},
  };
};

namespace rirorer::workflow::task_setup {

RIRORER_ENUM_OSTREAM(GitApiBackend);

inline constexpr const char* BITBUCKET_HOST_MODE_MESSAGE =
    "Bitbucket host mode is not supported: a token is required for Bitbucket. Pass --git-token / set "
    "PELVERIN_GIT_TOKEN, or use a provider that supports host mode (GitHub).";

// The chosen backend and what it is built with.
struct GitApiServiceChoice {
  GitApiBackend backend;
  // The token a token-based backend gets, exactly as the record holds it
  // (possibly empty); empty for the gh and no-op backends. A secret.
  std::string personal_access_token;

  bool operator==(const GitApiServiceChoice&) const = default;
};

// Whether the operator's `gh` can open pull requests.
using GhCliAvailability = std::function<bool()>;

// The table above; the `gh` test is GhCliGitApiService::is_available unless
// another is given. Row 1 raises core::InvalidValueError with
// BITBUCKET_HOST_MODE_MESSAGE before anything is logged.
GitApiServiceChoice resolve_git_api_service(
    data::GitProvider provider, const std::optional<std::string>& personal_access_token,
    data::GitRemoteStrategy git_remote_strategy = data::GitRemoteStrategy::PAT,
    const GhCliAvailability& gh_is_available = services::git::GhCliGitApiService::is_available);

// A new backend for the choice: BitbucketApiService with the token (over
// libcurl, at the Bitbucket Cloud API), GithubApiService with the token
// (over libcurl, at GITHUB_API_URL or the public API), GhCliGitApiService or
// NoOpGitApiService.
std::shared_ptr<services::git::GitApiService> make_git_api_service(const GitApiServiceChoice& choice);

// The resolver that workspace specs of platform and self-hosted tasks carry:
// the backend chosen from the record's provider, token and strategy, for a
// RepoManager over the caller's provider and folder, with the record's full
// name and main branch (absent stays absent).
std::shared_ptr<RepoManager> resolve_repo_manager(
    const std::string& repo_local_dir, const data::RepositoryIntegration& repository_integration,
    const std::shared_ptr<services::git::provider::GitServiceProvider>& git_service_provider);

// The resolver of mock runs: the same choice, for a RepoManagerWithNoServerPush
// (skips every commit, push, pull request and reply).
std::shared_ptr<RepoManager> resolve_mock_repo_manager(
    const std::string& repo_local_dir, const data::RepositoryIntegration& repository_integration,
    const std::shared_ptr<services::git::provider::GitServiceProvider>& git_service_provider);

}  // namespace rirorer::workflow::task_setup
