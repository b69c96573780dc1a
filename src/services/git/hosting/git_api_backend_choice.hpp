#pragma once
// The hosting-API backend that fits a repository: its provider, its remote
// strategy, whether it carries a token and, in host mode on GitHub, whether
// the operator's `gh` is installed and logged in. Rows are tried in order:
//
//   provider   strategy  token    gh           backend                 logged first
//   BITBUCKET  HOST      absent   not tested   InvalidValueError       nothing
//   BITBUCKET  any       any      not tested   BitbucketApiService     DEBUG_UI: the backend
//   other      HOST      any      available    GhCliGitApiService      DEBUG_UI: the backend, host mode
//   other      HOST      present  unavailable  GithubApiService        WARN_UI: no gh, falling back to the token
//   other      HOST      absent   unavailable  NoOpGitApiService       WARN_UI: no gh and no token, so no pull
//                                                                      requests or comments (branch still pushed)
//   other      not HOST  any      not tested   GithubApiService        DEBUG_UI: the backend
//
// A token counts as present when it is a non-empty text. Nothing is cached:
// every call chooses anew and runs the `gh` test again where the table asks.
// Each repository gets a backend of its own, so a Bitbucket repository's
// client keeps its account name for that repository only. A new backend is
// one folder beside the others and one row here.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/git_provider.hpp"
#include "data/git_remote_strategy.hpp"
#include "services/git/hosting/token_source.hpp"
#include "support/core/enum_text.hpp"

namespace rirorer::http {
class HttpClient;
}  // namespace rirorer::http

namespace rirorer::services::git {

class GitApiService;

// The hosting-API backends a repository manager talks to.
enum class GitApiBackend {
  BITBUCKET_API,  // BitbucketApiService(token), the Bitbucket Cloud REST API
  GH_CLI,         // GhCliGitApiService(): the operator's logged-in `gh`
  GITHUB_API,     // GithubApiService(token), the GitHub REST API
  NO_OP,          // NoOpGitApiService(token source): writes only warn, reads are empty
};

}  // namespace rirorer::services::git

template <>
struct rirorer::core::EnumTable<rirorer::services::git::GitApiBackend> {
  using E = rirorer::services::git::GitApiBackend;
  static constexpr std::string_view type_name = "GitApiBackend";
  static constexpr EnumEntry<E> entries[] = {
      {E::BITBUCKET_API, "BITBUCKET_API", "BitbucketApiService"},
      {E::GH_CLI, "GH_CLI", "GhCliGitApiService"},
      {E::GITHUB_API, "GITHUB_API", "GithubApiService"},
      {E::NO_OP, "NO_OP", "NoOpGitApiService"},
  };
};

namespace rirorer::services::git {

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

// The operator's `gh` installed and logged in (the gh backend's own test).
bool gh_cli_is_available();

// The table above; the `gh` test is gh_cli_is_available unless another is
// given. Row 1 raises core::InvalidValueError with
// BITBUCKET_HOST_MODE_MESSAGE before anything is logged.
GitApiServiceChoice resolve_git_api_service(data::GitProvider provider,
                                            const std::optional<std::string>& personal_access_token,
                                            data::GitRemoteStrategy git_remote_strategy = data::GitRemoteStrategy::PAT,
                                            const GhCliAvailability& gh_is_available = gh_cli_is_available);

// A new backend for the choice: BitbucketApiService with the token (over
// `http_client`, at the Bitbucket Cloud API), GithubApiService with the
// token (over `http_client`, at GITHUB_API_URL or the public API),
// GhCliGitApiService or NoOpGitApiService (neither sends HTTP), which names
// the fix that fits `token_source` when it cannot open a pull request.
std::shared_ptr<GitApiService> make_git_api_service(const GitApiServiceChoice& choice,
                                                    const std::shared_ptr<http::HttpClient>& http_client,
                                                    TokenSource token_source);

}  // namespace rirorer::services::git
