#include "workflow/node_action/agent/ai_node_state.hpp"

#include <memory>
#include <utility>

#include "support/chat/chat_model.hpp"
#include "support/chat/messages.hpp"
#include "support/core/errors.hpp"
#include "support/core/pytext.hpp"
#include "workflow/model/message.hpp"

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

std::vector<state::MessagePtr> answer_entry(std::string text) {
  return {std::make_shared<const model::Message>(chat::ai_message(std::move(text)))};
}

}  // namespace rirorer::workflow::node_action
