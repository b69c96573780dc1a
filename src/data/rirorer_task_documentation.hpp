#pragma once
// How a documentation task treats documentation files that already exist.
#include <optional>
#include <string_view>

#include "support/core/enum_text.hpp"

namespace rirorer::data {

enum class RirorerTaskDocumentation {
  SKIP_EXISTING_FILES,       // leave them alone (the default)
  APPEND_TO_EXISTING_FILES,  // add to them
  REPLACE_EXISTING_FILES,    // replace them
};

}  // namespace rirorer::data

template <>
struct rirorer::core::EnumTable<rirorer::data::RirorerTaskDocumentation> {
  using E = rirorer::data::RirorerTaskDocumentation;
  static constexpr std::string_view type_name = "RirorerTaskDocumentation";
  static constexpr EnumEntry<E> entries[] = {
      {E::SKIP_EXISTING_FILES, "SKIP_EXISTING_FILES", "SKIP_EXISTING_FILES"},
      {E::APPEND_TO_EXISTING_FILES, "APPEND_TO_EXISTING_FILES", "APPEND_TO_EXISTING_FILES"},
      {E::REPLACE_EXISTING_FILES, "REPLACE_EXISTING_FILES", "REPLACE_EXISTING_FILES"},
  };
};

namespace rirorer::data {

RIRORER_ENUM_OSTREAM(RirorerTaskDocumentation);

// RirorerTaskDocumentation.from_string: lenient reading of a mode name, the
// member whose value equals `value` without regard to ASCII case (nothing
// trimmed); SKIP_EXISTING_FILES for null, "" and anything else. The task's
// "documentationMode" is read strictly instead.
RirorerTaskDocumentation documentation_mode_from_string(std::optional<std::string_view> value);

}  // namespace rirorer::data
