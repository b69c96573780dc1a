#include "support/chat/messages.hpp"

#include <utility>

namespace rirorer::chat {

Message system_message(std::string content) { return Message{Role::System, std::move(content), {}, {}}; }
Message human_message(std::string content) { return Message{Role::Human, std::move(content), {}, {}}; }
Message ai_message(std::string content, std::vector<ToolCall> tool_calls) {
  return Message{Role::AI, std::move(content), std::move(tool_calls), {}};
}
Message tool_message(std::string content, std::string tool_call_id, std::string name) {
  return Message{Role::Tool, std::move(content), {}, std::move(tool_call_id), std::move(name)};
}

const char* role_name(Role role) {
  switch (role) {
    case Role::System: return "system";
    case Role::Human: return "human";
    case Role::AI: return "ai";
    case Role::Tool: return "tool";
    case Role::Remove: return "remove";
  }
  return "human";
}

std::string to_prompt_text(const Message& message) {
  std::string text = std::string(role_name(message.role)) + ": " + message.content;
  for (const auto& call : message.tool_calls) text += "\n" + call.name + "(" + call.args.dump() + ")";
  return text;
}

}  // namespace rirorer::chat
