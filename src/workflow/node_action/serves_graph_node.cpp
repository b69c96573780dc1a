/*
 * Tells a node its graph name if it implements ServesGraphNode; a null node fails the cast and
 * passes through.
 */
#include "workflow/node_action/serves_graph_node.hpp"

#include <utility>

namespace rirorer::workflow::node_action {

FixTaskNodeObject serving(FixTaskNodeObject node, const std::string& graph_node) {
  if (auto* named = dynamic_cast<ServesGraphNode*>(node.get())) named->serve_as(graph_node);
  return node;
}

}  // namespace rirorer::workflow::node_action
