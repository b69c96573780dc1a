#pragma once
// One customer repository of a task: where it lives, its base branch, how git
// reaches it and with which token, whose name the commits bear, how its
// application starts and free-text instructions for the coding agent.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "workflow/strategies/git_commit_strategy.hpp"
#include "data/git_provider.hpp"
#include "data/git_remote_strategy.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::data {

struct RepositoryIntegration {
  std::optional<std::string> id;                     // "id"
  std::optional<std::string> personal_access_token;  // "accessToken"; a secret
  std::optional<std::string> repo_name;              // "repoName": "owner/name"
  std::optional<std::string> main_branch;            // "mainBranch"
  std::optional<std::string> startup_file;           // "startupFile"
  std::optional<std::string> committerName;          // "committerName"; empty: the bot's name
  std::optional<std::string> committerEmail;         // "committerEmail"; empty: the bot's address
  std::optional<std::string> entry_point;            // "entryPoint"
  std::vector<int> process_ports;                    // "processPorts"
  // "commitStrategy"; JSON null reads as empty, which readers treat like the default.
  std::optional<GitCommitStrategy> commit_strategy = GitCommitStrategy::ALWAYS_COMMIT_ON_HOST_MACHINE;
  std::optional<std::string> repo_instructions;      // "repoInstructions"
  GitProvider provider = GitProvider::GITHUB;        // "provider"
  GitRemoteStrategy git_remote_strategy = GitRemoteStrategy::PAT;  // "gitRemoteStrategy"

  // The last "/"-separated piece of repo_name; empty optional when repo_name
  // is absent or empty. The name by which a task's repositories are told apart.
  std::optional<std::string> formatted_repo_name() const;

  // Enumerations are read by exact text value (an unknown text is an
  // InvalidValueError); a null "processPorts", "provider" or
  // "gitRemoteStrategy" keeps the default.
  static RepositoryIntegration from_dict(const core::Json& data, core::Missing missing = core::Missing::Infer);
  // Every field under its key, the token included: for the wire only. Logs use
  // repr() or utils::mask_secret_fields().
  core::Json to_dict() const;

  static const core::JsonFields<RepositoryIntegration>& json_fields();
  bool operator==(const RepositoryIntegration&) const = default;
};

// Field-by-field text form with the token masked.
std::string repr(const RepositoryIntegration& repository);
std::ostream& operator<<(std::ostream& os, const RepositoryIntegration& repository);

}  // namespace rirorer::data
