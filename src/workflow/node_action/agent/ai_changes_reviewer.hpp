#pragma once
// Has the node's chat model review a generated diff against the feature and
// the reviewed files, and keeps its verdict as a ChangesReview (feedback and
// the phase to go to next). One model call: changes_reviewer_prompt, its
// system message carrying changes_review_parser's format instructions and
// its human message the project description, the feature, every reviewed
// file with numbered lines (FilesDict::to_chat) and the whole diff (an empty
// one too). The answer is read by changes_review_parser.
//
//   reads      diff_content, project_description, reviewed_files,
//              feature_prompt (in this order, all required)
//   returns    the state it got, every key as it was (messages too: the
//              engine adds nothing for a list that begins with the held
//              one), with changes_review = the new review, replacing an
//              earlier one; no message is added for the review
//   throws     core::KeyError naming the first missing key, core::TypeError
//              naming reviewed_files when it holds null (the banner is already
//              printed, no model is called); the parser's
//              core::InvalidValueError for an answer that is no review (a
//              `next` outside the three phases included), so the earlier
//              review stays; the model call's failures as they come, nothing
//              retried or caught
//
// First thing, the node's banner goes to the console
// (console_handler().print_node_action); the review itself is neither
// printed nor logged.
#include "workflow/node_action/agent/ai_node_action.hpp"

namespace rirorer::workflow::node_action {

class AiChangesReviewer : public AiNodeAction<state::AIGraphState> {
 public:
  using AiNodeAction::AiNodeAction;
  using AiNodeAction::invoke;
  state::AIGraphState invoke(const state::AIGraphState& state, const graph::RunConfig& config) override;
};

}  // namespace rirorer::workflow::node_action
