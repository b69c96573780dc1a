/*
 * Holds the field table of the one-member record and prints the text form from that same table, so
 * the two agree on the field.
 */
#include "data/environment_variable_name.hpp"

#include "support/core/json_map.hpp"

namespace rirorer::data {

const core::JsonFields<EnvironmentVariableName>& EnvironmentVariableName::json_fields() {
  using R = EnvironmentVariableName;
  static const auto fields = core::JsonFields<R>("EnvironmentVariableName").field("name", &R::name);
  return fields;
}

std::string repr(const EnvironmentVariableName& name) { return EnvironmentVariableName::json_fields().text(name); }

}  // namespace rirorer::data
