#include "data/environment_variable_name.hpp"

#include "data/record_text.hpp"

namespace rirorer::data {

std::string repr(const EnvironmentVariableName& name) {
  return ReprFields("EnvironmentVariableName").add("name", name.name).str();
}

}  // namespace rirorer::data
