#include "services/git/repo_full_name.hpp"

#include <string>

#include "services/git/hosting/provider_description.hpp"
#include "support/core/errors.hpp"

namespace rirorer::services::git {

namespace {

bool is_name_part(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (char c : part) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

// The same rule for every provider; the message names the provider's form.
void require_full_name(std::string_view repo_name, data::GitProvider provider) {
  if (is_github_repo_full_name(repo_name)) return;
  const ProviderDescription& description = describe(provider);
  throw core::InvalidValueError("Invalid " + std::string(description.name) + " repository name '" +
                                std::string(repo_name) + "': expected '" + std::string(description.full_name_form) +
                                "'");
}

}  // namespace

bool is_github_repo_full_name(std::string_view repo_name) {
  const std::size_t slash = repo_name.find('/');
  if (slash == std::string_view::npos) return false;
  return is_name_part(repo_name.substr(0, slash)) && is_name_part(repo_name.substr(slash + 1));
}

void require_github_repo_full_name(std::string_view repo_name) { require_full_name(repo_name, data::GitProvider::GITHUB); }

std::string github_repo_path(std::string_view repo_name) {
  require_github_repo_full_name(repo_name);
  return "/repos/" + std::string(repo_name);
}

std::string github_web_clone_url(std::string_view repo_name) {
  return "https://" + std::string(describe(data::GitProvider::GITHUB).web_host) + "/" + std::string(repo_name) + ".git";
}

void require_bitbucket_repo_full_name(std::string_view repo_name) {
  require_full_name(repo_name, data::GitProvider::BITBUCKET);
}

std::string bitbucket_repo_path(std::string_view repo_name) {
  require_bitbucket_repo_full_name(repo_name);
  return "/repositories/" + std::string(repo_name);
}

}  // namespace rirorer::services::git
