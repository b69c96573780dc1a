#include "support/chat/chat_result.hpp"

#include "support/chat/printed_form.hpp"

namespace rirorer::chat {

std::string ChatResult::to_string() const {
  nlohmann::ordered_json calls = nlohmann::ordered_json::array();
  for (const auto& call : message.tool_calls)
    calls.push_back(tool_call_record(call));
  return "generations=[[AIMessage(content=" + quoted_text(message.content) + ", tool_calls=" + printed_form(calls) +
         ")]] llm_output=" + printed_form(llm_output.is_null() ? nlohmann::ordered_json::object() : llm_output);
}

}  // namespace rirorer::chat
