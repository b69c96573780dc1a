#pragma once
// How the code the coding agent writes is checked: inside the repositories'
// dev containers, or by static analysis alone. The platform names the way in
// the task's optional "codeValidationStrategy" text; anything missing or not
// understood means the dev containers.
#include <optional>
#include <string_view>

#include "support/core/enum_text.hpp"

namespace rirorer::data {
struct RirorerTask;
}  // namespace rirorer::data

namespace rirorer::workflow {

// Members compare equal to their text values, which are their names.
enum class CodeValidationStrategy {
  STATIC_ANALYSIS,
  DEV_CONTAINER,
};

}  // namespace rirorer::workflow

template <>
struct rirorer::core::EnumTable<rirorer::workflow::CodeValidationStrategy> {
  using E = rirorer::workflow::CodeValidationStrategy;
  static constexpr std::string_view type_name = "CodeValidationStrategy";
  static constexpr EnumEntry<E> entries[] = {
      {E::STATIC_ANALYSIS, "STATIC_ANALYSIS", "STATIC_ANALYSIS"},
      {E::DEV_CONTAINER, "DEV_CONTAINER", "DEV_CONTAINER"},
  };
};

namespace rirorer::workflow {

RIRORER_ENUM_EQUALS_TEXT(CodeValidationStrategy);
RIRORER_ENUM_OSTREAM(CodeValidationStrategy);

// CodeValidationStrategy.from_string: the member whose value equals the text
// with surrounding white space removed and in upper case ("
// dev_container " gives DEV_CONTAINER); absent for an absent or empty text
// and for a text that names no member. Logs nothing, never throws.
std::optional<CodeValidationStrategy> code_validation_strategy_from_string(std::optional<std::string_view> value);

// The task's strategy, never absent: an absent or empty codeValidationStrategy
// gives DEV_CONTAINER silently; a recognised one is logged at DEBUG_UI
// naming the member; any other text gives DEV_CONTAINER after a DEBUG_UI
// line naming the text as given and the default.
CodeValidationStrategy resolve_code_validation_strategy(const data::RirorerTask& rirorer_task);

}  // namespace rirorer::workflow
