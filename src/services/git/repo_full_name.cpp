#include "services/git/repo_full_name.hpp"

#include <string>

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

void require_full_name(std::string_view repo_name, std::string_view host, std::string_view expected) {
  if (!is_github_repo_full_name(repo_name))
    throw core::InvalidValueError("Invalid " + std::string(host) + " repository name '" + std::string(repo_name) +
                                  "': expected '" + std::string(expected) + "'");
}

}  // namespace

bool is_github_repo_full_name(std::string_view repo_name) {
  const std::size_t slash = repo_name.find('/');
  if (slash == std::string_view::npos) return false;
  return is_name_part(repo_name.substr(0, slash)) && is_name_part(repo_name.substr(slash + 1));
}

void require_github_repo_full_name(std::string_view repo_name) { require_full_name(repo_name, "GitHub", "owner/name"); }

std::string github_repo_path(std::string_view repo_name) {
  require_github_repo_full_name(repo_name);
  return "/repos/" + std::string(repo_name);
}

std::string github_web_clone_url(std::string_view repo_name) {
  return "https://github.com/" + std::string(repo_name) + ".git";
}

void require_bitbucket_repo_full_name(std::string_view repo_name) {
  require_full_name(repo_name, "Bitbucket", "workspace/repository");
}

std::string bitbucket_repo_path(std::string_view repo_name) {
  require_bitbucket_repo_full_name(repo_name);
  return "/repositories/" + std::string(repo_name);
}

}  // namespace rirorer::services::git
