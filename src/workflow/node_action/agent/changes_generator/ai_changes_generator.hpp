#pragma once
// Has the node's chat model write the changes for the feature as a unified
// diff. One model call: apply_changes_prompt, its system message (the diff
// writer's opening and the diff-format text) and its human message with the
// project description, every reviewed file with numbered lines
// (FilesDict::to_chat), the feature and the errors field, which is sent
// empty when the state holds no error.
//
//   reads      project_description, reviewed_files, feature_prompt (in this
//              order, all required), then error ("" when absent)
//   returns    messages = [the answer as an AI message], diff_content = the
//              answer's text as it came (nothing stripped, parsed or checked:
//              empty text, prose or a fenced diff all go in)
//   throws     core::KeyError naming the first missing key, core::TypeError
//              naming reviewed_files when it holds null (the banner is already
//              printed, no model is called); the model call's failures as
//              they come, nothing retried or caught
//
// First thing, the node's banner goes to the console
// (console_handler().print_node_action). Every reviewed file goes into the
// request whole.
#include "workflow/node_action/agent/ai_node_action.hpp"

namespace rirorer::workflow::node_action {

class AiChangesGenerator : public AiNodeAction<state::AIGraphState> {
 public:
  using AiNodeAction::AiNodeAction;
  using AiNodeAction::invoke;
  state::AIGraphState invoke(const state::AIGraphState& state, const graph::RunConfig& config) override;
};

}  // namespace rirorer::workflow::node_action
