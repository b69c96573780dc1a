#pragma once
// The response record of one model call: the answer message and what the
// API said about the call (model, stop reason, token usage).
#include <string>

#include <nlohmann/json.hpp>

#include "support/chat/messages.hpp"

namespace rirorer::chat {

struct ChatResult {
  Message message;                    // an AI message
  nlohmann::ordered_json llm_output;  // "model", "stop_reason", "usage" when the API sent them

  // The printed form shown by trace callbacks:
  //   generations=[[AIMessage(content='...', tool_calls=[...])]] llm_output={...}
  std::string to_string() const;
};

}  // namespace rirorer::chat
