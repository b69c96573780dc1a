#pragma once
// The coding agent scaffolds an application with its docker set-up in the
// runner project's agent folder, guided by the task's ticket and context,
// with that folder open to it; then every project's set-up is rebuilt, so
// the runner's next start uses what the agent made. The update is always
// {pelverin_changes_allowed: true}, on a skip and a caught failure too.
// What the agent made is neither checked nor read.
//
//   prompt argument          | value
//   -------------------------|-------------------------------------------------------------
//   ticket_title             | the state's ticket's title; "" without a ticket or title
//   ticket_description       | the same from the ticket's description
//   user_additional_context  | issue_description when not empty, else user_inputs when not
//                            |   empty, else ""
// (the prompt shows "(none)" for each that is empty)
//
//   road                          | lines, in order
//   ------------------------------|--------------------------------------------------------------
//   empty runner-project path     | WARN_UI: skipped; no prompt, no agent run, no rebuild
//   agent run and rebuild succeed | INFO_UI start; INFO_UI success
//   the agent run fails           | the start line; ERROR_UI naming the error; no rebuild
//   the rebuild fails             | the start line; the same ERROR_UI line, no closing line
//   no runner project             | core::InvalidValueError naming it, before anything else
//   a template missing            | the loader's error, before the start line; no update
#include "workflow/node_action/repo/repository_setup_node.hpp"

namespace rirorer::workflow::node_action {

class ScaffoldAppAndDockerNode final : public RepositorySetupNode {
 public:
  using RepositorySetupNode::RepositorySetupNode;

  using graph::Node<FixTaskState>::invoke;
  FixTaskState invoke(const FixTaskState& state, const graph::RunConfig& config) override;
};

}  // namespace rirorer::workflow::node_action
