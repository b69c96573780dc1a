/*
 * Gathers and checks its inputs first and asks for the model second, so a missing state key is
 * reported ahead of a missing model.
 */
#include "workflow/node_action/agent/ai_get_plan_changes.hpp"

#include "helper/console_ui/console_handler.hpp"
#include "workflow/node_action/agent/ai_node_state.hpp"
#include "workflow/node_action/agent/reviewer_prompts.hpp"

namespace rirorer::workflow::node_action {

state::AIGraphState AiGetPlanChanges::invoke(const state::AIGraphState& state, const graph::RunConfig&) {
  helper::console_ui::console_handler().print_node_action("---GENERATING FEATURE PLAN---");
  // These bind to the strings inside state rather than copying them, so state must stay unchanged
  // until the prompt is formatted.
  const std::string& feature_prompt = required_state_key(state.feature_prompt, "feature_prompt");
  const std::string& project_description = required_state_key(state.project_description, "project_description");
  const std::string& project_tree = required_state_key(state.project_tree, "project_tree");

  const auto prompts = reviewer_prompts();
  const chat::Message reply = node_model(get_llm()).invoke(prompts->create_plan_prompt.format({
      {"project_description", project_description},
      {"feature_or_fix_prompt", feature_prompt},
      {"project_tree", project_tree},
  }));

  // Starts empty instead of as a copy of state: the two keys set below are the whole update.
  state::AIGraphState update;
  update.messages = answer_entry(reply.content);
  update.feature_changes = reply.content;
  return update;
}

}  // namespace rirorer::workflow::node_action
