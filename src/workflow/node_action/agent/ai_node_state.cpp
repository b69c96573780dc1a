#include "workflow/node_action/agent/ai_node_state.hpp"

#include <memory>
#include <utility>

#include "support/chat/chat_model.hpp"
#include "support/chat/messages.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "workflow/graph/utils.hpp"
#include "workflow/state/rirorer_agent_graph_state.hpp"
#include "workflow/state/rirorer_context.hpp"

namespace rirorer::workflow::node_action {

void throw_missing_state_key(std::string_view name) { throw core::KeyError(core::py_repr(name)); }

const utils::FilesDict& required_files_dict(const std::optional<state::FilesDictPtr>& value, std::string_view name) {
  const state::FilesDictPtr& files = required_state_key(value, name);
  // A key set to null is no dictionary: say which key, rather than reading
  // through the null.
  if (!files) throw core::TypeError(core::py_repr(name) + " holds no file dictionary");
  return *files;
}

const chat::ChatModel& node_model(const std::shared_ptr<chat::ChatModel>& llm) {
  if (!llm) throw core::InvalidValueError("The node has no chat model");
  return *llm;
}

const state::RirorerContext& required_rirorer_context(const state::RirorerAgentMCPGraphState& state) {
  const state::RirorerContextPtr& context = required_state_key(state.rirorer_context, "rirorer_context");
  // A key set to null holds no context: the same failure as a missing one.
  if (!context) throw_missing_state_key("rirorer_context");
  return *context;
}

std::vector<state::MessagePtr> answer_entry(std::string text) {
  return {graph_utils::shared_message(chat::ai_message(std::move(text)))};
}

}  // namespace rirorer::workflow::node_action
