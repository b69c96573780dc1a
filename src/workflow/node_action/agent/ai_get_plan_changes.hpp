#pragma once
// Asks the node's chat model for every change that implements the feature,
// from the project's description and file tree. One model call: the one
// system message of create_plan_prompt with the three values filled in; the
// conversation held in the state is not sent.
//
//   reads      feature_prompt, project_description, project_tree (in this
//              order, all required)
//   returns    messages = [the answer as an AI message], feature_changes = the
//              answer's text
//   throws     core::KeyError naming the first missing key (the banner is
//              already printed, no model is called); the model call's
//              failures as they come, nothing retried or caught
//
// First thing, the node's banner goes to the console
// (console_handler().print_node_action).
#include "workflow/node_action/agent/ai_node_action.hpp"

namespace rirorer::workflow::node_action {

class AiGetPlanChanges : public AiNodeAction<state::AIGraphState> {
 public:
  using AiNodeAction::AiNodeAction;
  using AiNodeAction::invoke;
  state::AIGraphState invoke(const state::AIGraphState& state, const graph::RunConfig& config) override;
};

}  // namespace rirorer::workflow::node_action
