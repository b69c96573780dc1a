#pragma once
// Has the coding agent read the task's context files and report conflicts
// between them in <workdir>/.pelverin/conflict_resolution.md, then shows
// the report's conflicts to the operator. Advisory only: it never changes
// the state and a failed agent run never stops the graph.
//
//   road                                     | result
//   -----------------------------------------|-----------------------------------------------------------
//   skip_context_conflict_detection true     | one debug_ui line saying it skips because the inputs are
//                                            |   unchanged; no agent run
//   the agent run (or the reading) throws    | warn_ui naming the error, the failure not blocking
//   a report with conflicts                  | warn_ui with its conflicts section (at most 200 lines)
//   no report, no marker, no conflicts       | debug_ui saying no critical conflicts were found
//   the prompt cannot be built               | its error, unchanged
// Every road that returns gives the empty update.
#include <memory>
#include <string>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::workflow {
class PathManager;
}  // namespace rirorer::workflow

namespace rirorer::workflow::node_action {

class ContextConflictDetectionNode final : public BaseNodeAction<FixTaskState> {
 public:
  ContextConflictDetectionNode(RirorerAgentPtr rirorer_agent, std::shared_ptr<const PathManager> path_manager);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const RirorerAgentPtr rirorer_agent;
  const std::shared_ptr<const PathManager> path_manager;
};

}  // namespace rirorer::workflow::node_action
