#pragma once
// Asks the node's chat model, at the end of the conversation held in the
// state, whether the planned changes are correct and complete. One model
// call: a copy of the conversation with one human question appended (the
// state's own list is left as it is, and the question is not kept). The
// question quotes the feature, asks whether the changes are correct and all
// that the feature needs, and asks for |DONE| when sure, else for what is
// missing; its wording is the one the models have always been asked.
//
//   reads      feature_prompt, messages (in this order, both required; an
//              empty conversation sends the question alone)
//   returns    messages = [the answer as an AI message], correct = "|DONE|"
//              anywhere in the answer (utils::ai_utils::is_done)
//   throws     core::KeyError naming the first missing key (the banner is
//              already printed, no model is called); the model call's
//              failures as they come, nothing retried or caught
//
// First thing, the node's banner goes to the console
// (console_handler().print_node_action).
#include "workflow/node_action/agent/ai_node_action.hpp"

namespace rirorer::workflow::node_action {

class AiCheckPlanChanges : public AiNodeAction<state::AIGraphState> {
 public:
  using AiNodeAction::AiNodeAction;
  using AiNodeAction::invoke;
  state::AIGraphState invoke(const state::AIGraphState& state, const graph::RunConfig& config) override;
};

}  // namespace rirorer::workflow::node_action
