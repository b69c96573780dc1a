#pragma once
// The settings of one code-generation task as the platform sends them, and
// how follow-up changes become commits.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "data/github_integration.hpp"
#include "support/core/enum_text.hpp"
#include "support/core/json_fwd.hpp"

namespace rirorer::data {

// How a task's changes become commits (not where: see GitCommitStrategy).
// Members compare equal to their text values.
enum class CommitStrategy {
  AMEND,       // "ALL_CHANGES_IN_ONE_COMMIT": follow-ups are folded into the existing commit
  CREATE_NEW,  // "NEW_COMMIT_ON_EVERY_CHANGE_REQUEST": one commit per change request
};

}  // namespace rirorer::data

template <>
struct rirorer::core::EnumTable<rirorer::data::CommitStrategy> {
  using E = rirorer::data::CommitStrategy;
  static constexpr std::string_view type_name = "CommitStrategy";
  static constexpr EnumEntry<E> entries[] = {
      {E::AMEND, "AMEND", "ALL_CHANGES_IN_ONE_COMMIT"},
      {E::CREATE_NEW, "CREATE_NEW", "NEW_COMMIT_ON_EVERY_CHANGE_REQUEST"},
  };
};

namespace rirorer::data {

RIRORER_ENUM_EQUALS_TEXT(CommitStrategy);
RIRORER_ENUM_OSTREAM(CommitStrategy);

struct Settings {
  std::optional<std::string> allRepoInstructions;
  // In the platform's order; a null "repositories" reads as an empty list.
  std::vector<RepositoryIntegration> repositories;
  std::optional<std::string> testsTargetRepo;  // the `id` of the repository the tests aim at
  std::optional<std::vector<std::string>> pullRequestLabelsOnCompleted;
  std::optional<std::vector<std::string>> pullRequestLabelsOnIncomplete;
  // Kept exactly as received; interpreted by commit_produce_strategy().
  std::optional<std::string> commitProduceStrategy;

  // AMEND when commitProduceStrategy is absent or empty, the member with that
  // exact text value otherwise; an unknown text logs a warning (on every call)
  // and gives AMEND.
  CommitStrategy commit_produce_strategy() const;
  // repo_name of the repository whose id equals testsTargetRepo (the first
  // one), else of the first repository; empty optional without repositories.
  std::optional<std::string> tests_target_repo_name() const;

  static Settings from_dict(const core::Json& data, core::Missing missing = core::Missing::Infer);
  core::Json to_dict() const;
  static const core::JsonFields<Settings>& json_fields();
  bool operator==(const Settings&) const = default;
};

// Text form; the repositories' tokens are masked.
std::string repr(const Settings& settings);
std::ostream& operator<<(std::ostream& os, const Settings& settings);

}  // namespace rirorer::data
