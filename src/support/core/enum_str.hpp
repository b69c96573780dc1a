#pragma once
// str() of a text-enum member as messages show it: "Type.MEMBER"
// (RirorerExecutionResult.EXECUTION_COMPLETED).
#include <string>

#include "support/core/enum_text.hpp"

namespace rirorer::core {

template <TextEnum E>
std::string enum_str(E member) {
  return std::string(enum_type_name<E>()) + "." + std::string(enum_name(member));
}

}  // namespace rirorer::core
