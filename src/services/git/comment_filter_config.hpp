#pragma once
// Whether a backend's comment fetch leaves out the threads the worker has
// already answered. The setting is fixed for the life of the process: no
// option, environment variable or configuration key changes it.
#include "support/core/enum_text.hpp"

namespace rirorer::services::git {

enum class CommentFilterMode {
  FILTER_OWN_REPLIES,  // drop threads whose latest comment is our own marked reply
  INCLUDE_ALL,         // hand back every thread as fetched
};

}  // namespace rirorer::services::git

template <>
struct rirorer::core::EnumTable<rirorer::services::git::CommentFilterMode> {
  using E = rirorer::services::git::CommentFilterMode;
  static constexpr std::string_view type_name = "CommentFilterMode";
  static constexpr EnumEntry<E> entries[] = {
      {E::FILTER_OWN_REPLIES, "FILTER_OWN_REPLIES", "filter_own_replies"},
      {E::INCLUDE_ALL, "INCLUDE_ALL", "include_all"},
  };
};

namespace rirorer::services::git {

RIRORER_ENUM_OSTREAM(CommentFilterMode);

// The process-wide filter mode that every backend's fetch_comments reads.
inline constexpr CommentFilterMode COMMENT_FILTER_MODE = CommentFilterMode::FILTER_OWN_REPLIES;

}  // namespace rirorer::services::git
