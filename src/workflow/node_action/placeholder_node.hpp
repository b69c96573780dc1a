#pragma once
// Stands in for a node this worker does not have yet, so that a task's
// graph is whole and a task that reaches the missing part is refused with a
// clear reason rather than run half-way.
//
//   auto node = std::make_shared<PlaceholderNode>("StartAppNode");  // by a production factory
//   graph.add_node("start_app", serving(node, "start_app"));          // named by the graph builder
//   node->invoke(state);   // throws SystemFailureException("Node Not Available",
//                          //   "Node 'start_app' (StartAppNode) is not available in this worker version")
#include <string>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/node_action/serves_graph_node.hpp"

namespace rirorer::workflow::node_action {

// The refusal title of a task that reached a node this worker cannot run yet.
inline constexpr const char* NODE_NOT_AVAILABLE_TITLE = "Node Not Available";

class PlaceholderNode final : public BaseNodeAction<FixTaskState>, public ServesGraphNode {
 public:
  // `graph_node` may be left for the graph builder to give (serve_as).
  explicit PlaceholderNode(std::string node_class, std::string graph_node = "");
  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;
  void serve_as(const std::string& graph_node) override { graph_node_ = graph_node; }

  const std::string& node_class() const { return node_class_; }
  const std::string& graph_node() const { return graph_node_; }
  // "Node '<graph_node>' (<node_class>) is not available in this worker version"
  std::string reason() const;

 private:
  std::string node_class_;
  std::string graph_node_;
};

// A placeholder for `node_class`, as a default node factory gives it for a
// node whose collaborators the run does not have.
FixTaskNodeObject placeholder(std::string node_class);

// A compiled one-node graph whose node is a placeholder: a whole graph of a
// part this worker does not have yet (the pull-request graph, say).
FixTaskGraph placeholder_graph(const std::string& node_class, const std::string& graph_node);

}  // namespace rirorer::workflow::node_action
