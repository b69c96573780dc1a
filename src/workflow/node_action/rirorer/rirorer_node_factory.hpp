#pragma once
// The node of documentation tasks. Every call builds a new node; the graph
// builder names it.
#include "workflow/fix_task_graph.hpp"

namespace rirorer::workflow::node_action {

class RirorerNodeFactory {
 public:
  virtual ~RirorerNodeFactory() = default;

  virtual FixTaskNodeObject generate_documentation() = 0;
};

}  // namespace rirorer::workflow::node_action
