#pragma once
// The compiled rirorer graphs of one task, as the fix-task graph builder
// receives them. The coding agent they share reaches the fix-task graph's
// own agent nodes through the node provider.
#include "workflow/builder/node_provider.hpp"

namespace rirorer::workflow::builder {

struct RirorerWorkflows {
  // The baseline, iteration or documentation graph chosen for the task.
  FixTaskGraph rirorer_workflow_graph;
  // The graph that has the agent fix the application's start-up errors.
  FixTaskGraph fix_start_app_errors_graph;
};

}  // namespace rirorer::workflow::builder
