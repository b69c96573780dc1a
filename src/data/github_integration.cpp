/*
 * Maps a repository record to and from JSON and text through one field table, and cuts the short
 * name out of repo_name.
 */
#include "data/github_integration.hpp"

#include <ostream>

#include "support/core/json_map.hpp"

namespace rirorer::data {

// "acme/shop" and "shop" both give "shop". "acme/" gives an empty string, not an empty optional,
// so a caller testing only for a value still gets one.
std::optional<std::string> RepositoryIntegration::formatted_repo_name() const {
  if (!repo_name || repo_name->empty()) return std::nullopt;
  const auto slash = repo_name->rfind('/');
  if (slash == std::string::npos) return *repo_name;
  return repo_name->substr(slash + 1);
}

const core::JsonFields<RepositoryIntegration>& RepositoryIntegration::json_fields() {
  using R = RepositoryIntegration;
  // The secret option affects the text form; to_dict still writes the token. keep_default_on_null
  // goes with the members that are not optional and so cannot hold a null; commit_strategy is
  // optional and takes it as empty.
  static const auto fields =
      core::JsonFields<R>("RepositoryIntegration")
          .field("id", &R::id)
          .field("accessToken", &R::personal_access_token, {.secret = true, .name = "personal_access_token"})
          .field("repoName", &R::repo_name, {.name = "repo_name"})
          .field("mainBranch", &R::main_branch, {.name = "main_branch"})
          .field("startupFile", &R::startup_file, {.name = "startup_file"})
          .field("committerName", &R::committerName)
          .field("committerEmail", &R::committerEmail)
          .field("entryPoint", &R::entry_point, {.name = "entry_point"})
          .field("processPorts", &R::process_ports, {.keep_default_on_null = true, .name = "process_ports"})
          .field("commitStrategy", &R::commit_strategy, {.name = "commit_strategy"})
          .field("repoInstructions", &R::repo_instructions, {.name = "repo_instructions"})
          .field("provider", &R::provider, {.keep_default_on_null = true})
          .field("gitRemoteStrategy", &R::git_remote_strategy,
                 {.keep_default_on_null = true, .name = "git_remote_strategy"});
  return fields;
}

// Hands data on as it is: a null is not swapped for an empty object first, as the affected test
// case records do.
RepositoryIntegration RepositoryIntegration::from_dict(const core::Json& data, core::Missing missing) {
  return core::from_dict<RepositoryIntegration>(data, missing);
}

core::Json RepositoryIntegration::to_dict() const { return core::to_dict(*this); }

std::string repr(const RepositoryIntegration& repository) {
  return RepositoryIntegration::json_fields().text(repository);
}

std::ostream& operator<<(std::ostream& os, const RepositoryIntegration& repository) {
  return os << repr(repository);
}

}  // namespace rirorer::data
