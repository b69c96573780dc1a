#pragma once
// A node that reports which graph node it serves (a scripted test node in
// its record) learns that name from the graph builder. The name belongs to the graph: the same factory method may
// serve several graph nodes (start_app and test_app, the four retry
// counters), so a factory cannot know it, and a working node never needs it.
//
//   graph.add_node("test_app", serving(nodes.app->start_app(true), "test_app"));
#include <string>

#include "workflow/fix_task_graph.hpp"

namespace rirorer::workflow::node_action {

class ServesGraphNode {
 public:
  virtual ~ServesGraphNode() = default;
  virtual void serve_as(const std::string& graph_node) = 0;
};

// `node`, told the graph node it serves when it asks to be; null stays null.
FixTaskNodeObject serving(FixTaskNodeObject node, const std::string& graph_node);

}  // namespace rirorer::workflow::node_action
