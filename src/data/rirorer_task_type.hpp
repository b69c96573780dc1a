#pragma once
// The kind of a code-generation task. Members never equal a text.
#include <optional>
#include <string_view>

#include "support/core/enum_text.hpp"

namespace rirorer::data {

enum class RirorerTaskType {
  PULL_REQUEST,   // work through the review comments of existing pull requests
  FEATURE,
  FIX,            // make the task's failing test cases pass
  UNKNOWN,        // missing or unrecognised; the task's default
  DOCUMENTATION,  // has a road of its own through the graphs
};

}  // namespace rirorer::data

template <>
struct rirorer::core::EnumTable<rirorer::data::RirorerTaskType> {
  using E = rirorer::data::RirorerTaskType;
  static constexpr std::string_view type_name = "RirorerTaskType";
  static constexpr EnumEntry<E> entries[] = {
      {E::PULL_REQUEST, "PULL_REQUEST", "PULL_REQUEST"}, {E::FEATURE, "FEATURE", "FEATURE"},
      {E::FIX, "FIX", "FIX"},
      {E::UNKNOWN, "UNKNOWN", "UNKNOWN"},
      {E::DOCUMENTATION, "DOCUMENTATION", "DOCUMENTATION"},
  };
};

namespace rirorer::data {

RIRORER_ENUM_OSTREAM(RirorerTaskType);

// RirorerTaskType.from_string: the member whose value equals `value` exactly
// (case-sensitive, nothing trimmed); UNKNOWN for null, "" and anything else.
// Never fails.
constexpr RirorerTaskType task_type_from_string(std::optional<std::string_view> value) {
  if (!value || value->empty()) return RirorerTaskType::UNKNOWN;
  return core::try_from_text<RirorerTaskType>(*value).value_or(RirorerTaskType::UNKNOWN);
}

}  // namespace rirorer::data
