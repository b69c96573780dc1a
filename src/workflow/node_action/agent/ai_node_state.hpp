#pragma once
// How the chat-model nodes read their inputs from the state and hand their
// model's answer back to it.
//
//   required_state_key(state.feature_prompt, "feature_prompt")
//     the value of a key the node cannot do without; a core::KeyError
//     naming the key when it is absent, so the node stops before any model
//     call (optional keys are read with value_or(""))
//   required_files_dict(state.reviewed_files, "reviewed_files")
//     the file dictionary under the key; absent: the same core::KeyError;
//     present but null: a core::TypeError naming the key
//   required_rirorer_context(state)
//     the task's context of a tool-server node's state; absent, or present
//     but null: core::KeyError naming rirorer_context
//   node_model(get_llm())
//     the node's chat model; a core::InvalidValueError saying the node has
//     none when it was built with none (asked when the node would call it)
//   answer_entry(text)
//     the one conversation entry a node appends for its model's answer: an
//     AI message of that text alone (no tool calls, no metadata)
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/state/state_types.hpp"

namespace rirorer::chat {
class ChatModel;
}  // namespace rirorer::chat
namespace rirorer::workflow::state {
struct RirorerAgentMCPGraphState;
struct RirorerContext;
}  // namespace rirorer::workflow::state

namespace rirorer::workflow::node_action {

[[noreturn]] void throw_missing_state_key(std::string_view name);

template <class T>
const T& required_state_key(const std::optional<T>& value, std::string_view name) {
  if (!value) throw_missing_state_key(name);
  return *value;
}

const utils::FilesDict& required_files_dict(const std::optional<state::FilesDictPtr>& value, std::string_view name);

const state::RirorerContext& required_rirorer_context(const state::RirorerAgentMCPGraphState& state);

const chat::ChatModel& node_model(const std::shared_ptr<chat::ChatModel>& llm);

std::vector<state::MessagePtr> answer_entry(std::string text);

}  // namespace rirorer::workflow::node_action
