#pragma once
// How git reaches a repository's remote. The text values are lower case and
// are also what the operator writes on the command line and in the run
// configuration ("host", "pat").
#include "support/core/enum_text.hpp"

namespace rirorer::data {

enum class GitRemoteStrategy {
  HOST,  // the clone's own credentials and the `gh` tool; no token needed
  PAT,   // HTTPS with the repository's personal access token (the record's default)
};

}  // namespace rirorer::data

template <>
struct rirorer::core::EnumTable<rirorer::data::GitRemoteStrategy> {
  using E = rirorer::data::GitRemoteStrategy;
  static constexpr std::string_view type_name = "GitRemoteStrategy";
  static constexpr EnumEntry<E> entries[] = {
      {E::HOST, "HOST", "host"},
      {E::PAT, "PAT", "pat"},
  };
};

namespace rirorer::data {
RIRORER_ENUM_OSTREAM(GitRemoteStrategy);
}  // namespace rirorer::data
