/*
 * Chooses the hosting backend for a repository in two steps: a decision kept as a plain value,
 * then the construction of the service from it. The first step weighs provider, remote strategy,
 * token and, only for non-Bitbucket host mode, the result of the `gh` test, and logs what it
 * settled on. The second step looks at nothing but that value and the two objects passed beside
 * it, so the token has to travel inside the choice.
 */
#include "services/git/hosting/git_api_backend_choice.hpp"

#include "services/git/hosting/bitbucket/bitbucket_api_service.hpp"
#include "services/git/hosting/gh_cli/gh_cli_git_api_service.hpp"
#include "services/git/hosting/github/github_api_service.hpp"
#include "services/git/hosting/no_op/no_op_git_api_service.hpp"
#include "support/core/errors.hpp"
#include "support/logging/file_logger.hpp"

namespace rirorer::services::git {
namespace {

constexpr logging::FileLogger<"rirorer.services.git.hosting.git_api_backend_choice"> git_api_backend_choice_logger{};

// An optional that holds "" counts as no token, so in host mode it leads to the same outcomes as
// an absent one.
bool has_token(const std::optional<std::string>& token) { return token && !token->empty(); }

}  // namespace

bool gh_cli_is_available() { return GhCliGitApiService::is_available(); }

GitApiServiceChoice resolve_git_api_service(data::GitProvider provider,
                                            const std::optional<std::string>& personal_access_token,
                                            data::GitRemoteStrategy git_remote_strategy,
                                            const GhCliAvailability& gh_is_available) {
  auto& log = git_api_backend_choice_logger();
  const bool host_mode = git_remote_strategy == data::GitRemoteStrategy::HOST;
  // Outside host mode an absent token is not rejected here; it reaches the backend as "".
  const std::string token = personal_access_token.value_or("");
  if (provider == data::GitProvider::BITBUCKET) {
    if (host_mode && !has_token(personal_access_token)) throw core::InvalidValueError(BITBUCKET_HOST_MODE_MESSAGE);
    log.debug_ui("Using Bitbucket API Service");
    return {GitApiBackend::BITBUCKET_API, token};
  }
  if (host_mode) {
    // Asked before the token is looked at, so a working `gh` wins even when a token is present,
    // and that token is left out of the choice.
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

std::shared_ptr<GitApiService> make_git_api_service(const GitApiServiceChoice& choice,
                                                    const std::shared_ptr<http::HttpClient>& http_client,
                                                    TokenSource token_source) {
  // There is no default label, so a compiler can warn about an enumerator without a case; the
  // throw below catches values outside the enumeration.
  switch (choice.backend) {
    case GitApiBackend::GITHUB_API:
      return create_github_api_service(choice.personal_access_token, http_client);
    case GitApiBackend::GH_CLI:
      return std::make_shared<GhCliGitApiService>();
    case GitApiBackend::NO_OP:
      return std::make_shared<NoOpGitApiService>(token_source);
    case GitApiBackend::BITBUCKET_API:
      return create_bitbucket_api_service(choice.personal_access_token, http_client);
  }
  throw core::InvalidValueError("Unknown hosting API backend");
}

}  // namespace rirorer::services::git
