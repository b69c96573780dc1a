#pragma once
// The hosting service a customer repository lives on.
#include "support/core/enum_text.hpp"

namespace rirorer::data {

enum class GitProvider {
  GITHUB,     // the default
  BITBUCKET,  // Bitbucket Cloud
};

}  // namespace rirorer::data

template <>
struct rirorer::core::EnumTable<rirorer::data::GitProvider> {
  using E = rirorer::data::GitProvider;
  static constexpr std::string_view type_name = "GitProvider";
  static constexpr EnumEntry<E> entries[] = {
      {E::GITHUB, "GITHUB", "GITHUB"},
      {E::BITBUCKET, "BITBUCKET", "BITBUCKET"},
  };
};

namespace rirorer::data {
RIRORER_ENUM_OSTREAM(GitProvider);
}  // namespace rirorer::data
