/*
 * Builds nodes that refuse to run, alone or as the single node of a compiled graph: invoke ignores
 * its input and throws with the text of reason(). That text is put together at the throw, so a
 * graph name given later through serve_as still appears in it.
 */
#include "workflow/node_action/placeholder_node.hpp"

#include <memory>
#include <utility>

#include "workflow/middleware/execution_exceptions.hpp"

namespace rirorer::workflow::node_action {

PlaceholderNode::PlaceholderNode(std::string node_class, std::string graph_node)
    : node_class_(std::move(node_class)), graph_node_(std::move(graph_node)) {}

std::string PlaceholderNode::reason() const {
  return "Node '" + graph_node_ + "' (" + node_class_ + ") is not available in this worker version";
}

FixTaskState PlaceholderNode::invoke(const FixTaskState&, const graph::RunConfig&) {
  throw middleware::SystemFailureException(NODE_NOT_AVAILABLE_TITLE, reason());
}

FixTaskNodeObject placeholder(std::string node_class) {
  // The graph name starts empty, so reason() reads "Node '' (...)" until serve_as sets it.
  return std::make_shared<PlaceholderNode>(std::move(node_class));
}

FixTaskGraph placeholder_graph(const std::string& node_class, const std::string& graph_node) {
  graph::StateGraph<FixTaskState> graph;
  graph.add_node(graph_node, FixTaskNodeObject(std::make_shared<PlaceholderNode>(node_class, graph_node)));
  graph.add_edge(graph::START, graph_node);
  graph.add_edge(graph_node, graph::END);
  return graph.compile();
}

}  // namespace rirorer::workflow::node_action
