#pragma once
// The one step of a documentation task's baseline run: the coding agent
// writes the documentation of the task's repositories, in the task's
// documentation mode, from the documentation prompt alone (every other run
// option at the agent's default: all files may change, the agent's own
// folders stay closed).
//
//   road                         | result
//   -----------------------------|-------------------------------------------------------------------
//   no rirorer_task, or null     | core::InvalidValueError naming the missing rirorer_task, before
//                                |   any prompt or agent call
//   the agent run returns        | ai_result_changes of the run (the task state holds no message
//                                | list, result subtype or early-end flag, so only that key)
//   the prompt or the run raises | the error leaves the node
#include "workflow/fix_task_graph.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/rirorer_agent.hpp"

namespace rirorer::workflow::node_action {

class GenerateDocumentationNode final : public BaseNodeAction<FixTaskState> {
 public:
  explicit GenerateDocumentationNode(RirorerAgentPtr rirorer_agent);

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;

 private:
  const RirorerAgentPtr rirorer_agent;
};

}  // namespace rirorer::workflow::node_action
