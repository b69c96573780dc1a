/*
 * Collects the inputs, sends them as one request and stores the reply twice, as a conversation
 * entry and as the raw diff text. Its reads come before node_model, so an absent key is reported
 * before an absent model.
 */
#include "workflow/node_action/agent/changes_generator/ai_changes_generator.hpp"

#include <string>

#include "helper/console_ui/console_handler.hpp"
#include "utils/files_dict.hpp"
#include "workflow/node_action/agent/ai_node_state.hpp"
#include "workflow/node_action/agent/reviewer_prompts.hpp"

namespace rirorer::workflow::node_action {

state::AIGraphState AiChangesGenerator::invoke(const state::AIGraphState& state, const graph::RunConfig&) {
  helper::console_ui::console_handler().print_node_action("---GENERATING CHANGES---");
  const std::string& project_description = required_state_key(state.project_description, "project_description");
  const utils::FilesDict& reviewed_files = required_files_dict(state.reviewed_files, "reviewed_files");
  const std::string& feature_prompt = required_state_key(state.feature_prompt, "feature_prompt");
  // Unlike the references above, this is a copy, because value_or returns a value; an absent error
  // still fills the template's errors slot, with empty text.
  const std::string error = state.error.value_or("");

  const auto prompts = reviewer_prompts();
  const chat::Message reply = node_model(get_llm()).invoke(prompts->apply_changes_prompt.format({
      {"project_description", project_description},
      {"files_with_content", reviewed_files.to_chat()},
      {"feature_or_fix_prompt", feature_prompt},
      {"errors", error},
  }));

  // A fresh state, so the input keys are not repeated in the result.
  state::AIGraphState update;
  update.messages = answer_entry(reply.content);
  update.diff_content = reply.content;
  return update;
}

}  // namespace rirorer::workflow::node_action
