/*
 * Looks a mode name up in the enum's table by comparing lowered texts, and falls back to the
 * skipping mode.
 */
#include "data/rirorer_task_documentation.hpp"
#include "support/core/ascii.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace rirorer::data {

RirorerTaskDocumentation documentation_mode_from_string(std::optional<std::string_view> value) {
  if (!value || value->empty()) return RirorerTaskDocumentation::SKIP_EXISTING_FILES;
  // Lowered once here, and each entry in the loop, so "Replace_Existing_Files" gives
  // REPLACE_EXISTING_FILES.
  const std::string wanted = core::ascii_lower(*value);
  for (const auto& entry : core::EnumTable<RirorerTaskDocumentation>::entries)
    if (core::ascii_lower(entry.text) == wanted) return entry.member;
  return RirorerTaskDocumentation::SKIP_EXISTING_FILES;
}

}  // namespace rirorer::data
