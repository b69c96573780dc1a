#pragma once
// The name of one host environment variable that a task asks to hand to the
// customer's application.
#include <optional>
#include <string>

#include "support/core/json_fwd.hpp"

namespace rirorer::data {

struct EnvironmentVariableName {
  std::optional<std::string> name;  // "name"

  static const core::JsonFields<EnvironmentVariableName>& json_fields();
  bool operator==(const EnvironmentVariableName&) const = default;
};

std::string repr(const EnvironmentVariableName& name);

}  // namespace rirorer::data
