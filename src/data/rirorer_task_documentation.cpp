#include "data/rirorer_task_documentation.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace rirorer::data {
namespace {
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}
}  // namespace

RirorerTaskDocumentation documentation_mode_from_string(std::optional<std::string_view> value) {
  if (!value || value->empty()) return RirorerTaskDocumentation::SKIP_EXISTING_FILES;
  const std::string wanted = ascii_lower(*value);
  for (const auto& entry : core::EnumTable<RirorerTaskDocumentation>::entries)
    if (ascii_lower(entry.text) == wanted) return entry.member;
  return RirorerTaskDocumentation::SKIP_EXISTING_FILES;
}

}  // namespace rirorer::data
