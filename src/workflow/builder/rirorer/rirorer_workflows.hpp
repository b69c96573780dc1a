#pragma once
// The compiled rirorer graphs of one task, as the fix-task graph builder
// receives them.
#include <memory>

#include "workflow/fix_task_graph.hpp"

namespace rirorer::workflow {
class RirorerAgent;
}  // namespace rirorer::workflow

namespace rirorer::workflow::builder {

struct RirorerWorkflows {
  // The baseline, iteration or documentation graph chosen for the task.
  FixTaskGraph rirorer_workflow_graph;
  // The graph that has the agent fix the application's start-up errors.
  FixTaskGraph fix_start_app_errors_graph;
  // The run's coding agent, the one both graphs' steps use.
  std::shared_ptr<RirorerAgent> rirorer_agent;
};

}  // namespace rirorer::workflow::builder
