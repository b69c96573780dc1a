#include "data/github_integration.hpp"

#include <ostream>

#include "data/json_support.hpp"
#include "data/record_text.hpp"

namespace rirorer::data {

std::optional<std::string> RepositoryIntegration::formatted_repo_name() const {
  if (!repo_name || repo_name->empty()) return std::nullopt;
  const auto slash = repo_name->rfind('/');
  if (slash == std::string::npos) return *repo_name;
  return repo_name->substr(slash + 1);
}

const core::JsonFields<RepositoryIntegration>& RepositoryIntegration::json_fields() {
  using R = RepositoryIntegration;
  static const auto fields = core::JsonFields<R>()
                                 .field("id", &R::id)
                                 .field("accessToken", &R::personal_access_token)
                                 .field("repoName", &R::repo_name)
                                 .field("mainBranch", &R::main_branch)
                                 .field("startupFile", &R::startup_file)
                                 .field("committerName", &R::committerName)
                                 .field("committerEmail", &R::committerEmail)
                                 .field("entryPoint", &R::entry_point)
                                 .field("processPorts", &R::process_ports)
                                 .field("commitStrategy", &R::commit_strategy)
                                 .field("repoInstructions", &R::repo_instructions)
                                 .field("provider", &R::provider)
                                 .field("gitRemoteStrategy", &R::git_remote_strategy);
  return fields;
}

RepositoryIntegration RepositoryIntegration::from_dict(const core::Json& data, core::Missing missing) {
  RepositoryIntegration record;
  json_fields().read_into(record,
                          detail::without_null_members(data, {"processPorts", "provider", "gitRemoteStrategy"}),
                          missing);
  return record;
}

core::Json RepositoryIntegration::to_dict() const { return json_fields().write(*this); }

std::string repr(const RepositoryIntegration& r) {
  return ReprFields("RepositoryIntegration")
      .add("id", r.id)
      .add_text("personal_access_token", masked_repr(r.personal_access_token))
      .add("repo_name", r.repo_name)
      .add("main_branch", r.main_branch)
      .add("startup_file", r.startup_file)
      .add("committerName", r.committerName)
      .add("committerEmail", r.committerEmail)
      .add("entry_point", r.entry_point)
      .add("process_ports", r.process_ports)
      .add("commit_strategy", r.commit_strategy)
      .add("repo_instructions", r.repo_instructions)
      .add("provider", r.provider)
      .add("git_remote_strategy", r.git_remote_strategy)
      .str();
}

std::ostream& operator<<(std::ostream& os, const RepositoryIntegration& repository) {
  return os << repr(repository);
}

}  // namespace rirorer::data
