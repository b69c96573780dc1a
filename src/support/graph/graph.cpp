/*
 * Builds and throws the graph engine's errors outside its templates; neither function returns, so
 * callers need no path after the call.
 */
#include "support/graph/graph.hpp"

namespace rirorer::graph::detail {

void throw_recursion_limit(int limit) {
  throw GraphRecursionError("Recursion limit of " + std::to_string(limit) + " reached without hitting a stop condition.");
}

void throw_null_node(std::string_view what, std::string_view name) {
  throw core::InvalidValueError("The " + std::string(what) + " given for '" + std::string(name) + "' is empty");
}

}  // namespace rirorer::graph::detail
