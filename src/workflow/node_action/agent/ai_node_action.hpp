#pragma once
// The base of the chat-model nodes and the tool-server nodes: a node that
// keeps the chat model it talks to. It adds nothing to the node contract;
// invoke stays abstract, so a node without its own invoke cannot be built.
//
//   AiNodeAction(llm)   keeps the model as given, a null one too (no check);
//                       derived nodes inherit this one constructor
//   get_llm()           the very pointer given to the constructor
//
// The node shares the model with whoever built it.
#include <concepts>
#include <memory>
#include <utility>

#include "support/chat/chat_model.hpp"
#include "workflow/node_action/base_node_action.hpp"
#include "workflow/state/ai_graph_state.hpp"
#include "workflow/state/rirorer_agent_graph_state.hpp"

namespace rirorer::workflow::node_action {

template <class S>
  requires std::same_as<S, state::AIGraphState> || std::same_as<S, state::RirorerAgentMCPGraphState>
class AiNodeAction : public BaseNodeAction<S> {
 public:
  explicit AiNodeAction(std::shared_ptr<chat::ChatModel> llm) : llm_(std::move(llm)) {}

  const std::shared_ptr<chat::ChatModel>& get_llm() const { return llm_; }

 private:
  std::shared_ptr<chat::ChatModel> llm_;
};

}  // namespace rirorer::workflow::node_action
