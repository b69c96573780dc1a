#pragma once
// The coding agent answers the review comments of the task's open pull
// requests: it changes the code where a comment asks for it and rewrites
// the replies file, which must then pass the strict check. A failed check
// is handed back to the agent, at most MAX_VALIDATION_RETRIES times. Writes
// nothing into the state; the agent's results are not looked at.
//
//   road                                        | result
//   --------------------------------------------|---------------------------------------------------------
//   no context, no comment tree, no threads     | WARN_UI: skipped; no agent run, no check; empty update
//   file passes after run k (k = 1..4)          | k agent runs and k checks; for each failed check i < k
//                                               |   a WARN_UI line naming the attempt (i/3) and the error;
//                                               |   empty update
//   file still fails after the fourth run       | attempts 1/3..3/3 warned; the retries spent and the
//                                               |   fourth error at ERROR and as core::InvalidValueError
//   a prompt, the agent or the work dir fails   | the same failure at once; no check after it
//
// Every agent run gets pelverin_changes_allowed from the state (false when
// absent) and the agent's defaults otherwise.
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::workflow {
class PathManager;
}  // namespace rirorer::workflow

namespace rirorer::workflow::node_action {

// Re-prompts after a failed check; the first run is not one of them.
inline constexpr int MAX_VALIDATION_RETRIES = 3;

class FixPrCommentsNode final : public BaseNodeAction<FixTaskState> {
 public:
  FixPrCommentsNode(RirorerAgentPtr rirorer_agent, std::shared_ptr<const PathManager> path_manager);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const RirorerAgentPtr rirorer_agent;
  const std::shared_ptr<const PathManager> path_manager;

  void run_agent(const data::Prompt& prompt, const FixTaskState& state) const;
};

}  // namespace rirorer::workflow::node_action
