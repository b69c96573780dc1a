#pragma once
// The response record of one model call: the answer message and what the
// API said about the call (model, stop reason, token usage).
#include <string>

#include "support/chat/messages.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::chat {

struct ChatResult {
  Message message;                    // an AI message
  core::Json llm_output;              // "model", "stop_reason", "usage" when the API sent them

  // The printed form shown by trace callbacks:
  //   generations=[[AIMessage(content='...', tool_calls=[...])]] llm_output={...}
  std::string to_string() const;
};

}  // namespace rirorer::chat
