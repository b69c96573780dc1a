#include "support/chat/chat_result.hpp"
#include "support/core/json_value.hpp"

#include "support/chat/printed_form.hpp"

namespace rirorer::chat {

std::string ChatResult::to_string() const {
  core::Json calls = core::Json::array();
  for (const auto& call : message.tool_calls)
    calls.push_back(tool_call_record(call));
  return "generations=[[AIMessage(content=" + quoted_text(message.content) + ", tool_calls=" + printed_form(calls) +
         ")]] llm_output=" + printed_form(llm_output.is_null() ? core::Json::object() : llm_output);
}

}  // namespace rirorer::chat
