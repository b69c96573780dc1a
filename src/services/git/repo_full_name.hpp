#pragma once
// The repository names that may enter a hosting API path. A task names its
// repositories; before such a name becomes part of "/repos/<name>/..." (GitHub,
// over REST or through `gh api`) or "/repositories/<name>/..." (Bitbucket),
// it must be "owner/name", so that no name can reach another endpoint.
#include <string>
#include <string_view>

namespace rirorer::services::git {

// True for "owner/name" where both parts are made of ASCII letters, digits,
// "-", "_" and ".", neither part is empty, "." or "..", and there is exactly
// one slash.
bool is_github_repo_full_name(std::string_view repo_name);

// Raises core::InvalidValueError naming the name and the form expected
// unless is_github_repo_full_name holds.
void require_github_repo_full_name(std::string_view repo_name);

// "/repos/<repo_name>", the API path of the repository, once the name has
// passed require_github_repo_full_name.
std::string github_repo_path(std::string_view repo_name);

// "https://github.com/<repo_name>.git", for backends that never ask the host.
std::string github_web_clone_url(std::string_view repo_name);

// Bitbucket's "workspace/slug": the same characters as on GitHub. Raises
// core::InvalidValueError naming the name and the form expected for any
// other name.
void require_bitbucket_repo_full_name(std::string_view repo_name);

// "/repositories/<repo_name>", the API path of the repository, once the name
// has passed require_bitbucket_repo_full_name.
std::string bitbucket_repo_path(std::string_view repo_name);

}  // namespace rirorer::services::git
