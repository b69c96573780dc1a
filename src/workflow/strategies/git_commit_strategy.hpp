#pragma once
// Where the commit step's git work on a repository runs. Lives with the
// records (not with the commit strategies) because `RepositoryIntegration`
// carries it and the records are the lower layer.
#include "support/core/enum_text.hpp"

namespace rirorer::data {

enum class GitCommitStrategy {
  // Every git operation of the commit step runs in the host clone (the default).
  ALWAYS_COMMIT_ON_HOST_MACHINE,
  // Git runs in the repository's dev container when one is known, else on the host.
  PRIORITIZE_COMMIT_ON_CONTAINER,
};

}  // namespace rirorer::data

template <>
struct rirorer::core::EnumTable<rirorer::data::GitCommitStrategy> {
  using E = rirorer::data::GitCommitStrategy;
  static constexpr std::string_view type_name = "GitCommitStrategy";
  static constexpr EnumEntry<E> entries[] = {
      {E::ALWAYS_COMMIT_ON_HOST_MACHINE, "ALWAYS_COMMIT_ON_HOST_MACHINE", "ALWAYS_COMMIT_ON_HOST_MACHINE"},
      {E::PRIORITIZE_COMMIT_ON_CONTAINER, "PRIORITIZE_COMMIT_ON_CONTAINER", "PRIORITIZE_COMMIT_ON_CONTAINER"},
  };
};

namespace rirorer::data {
RIRORER_ENUM_OSTREAM(GitCommitStrategy);
}  // namespace rirorer::data
