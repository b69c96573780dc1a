#pragma once
// Message records of the chat-model client: what a conversation with a model
// is made of. One record type with a role, so a conversation is a plain list.
//   System  instructions for the model
//   Human   the user's turn
//   AI      the model's answer: text and any tool calls it asks for
//   Tool    the result of one tool call, tied to it by `tool_call_id`, and
//           the `name` of the tool that produced it
//   Remove  no message: a marker in an update of a conversation held in a
//           graph state, telling the state's reducer what to drop; it is
//           never sent to a model
// Any message may carry an `id` (empty: none), by which a conversation held
// in a graph state replaces it; the APIs never see it.
#include <string>
#include <vector>

#include "support/core/json_value.hpp"

namespace rirorer::chat {

enum class Role { System, Human, AI, Tool, Remove };

// A tool the model asked to run: its call id, the tool's name and the
// arguments as a JSON object.
struct ToolCall {
  std::string id;
  std::string name;
  core::Json args = core::Json::object();
  bool operator==(const ToolCall&) const = default;
};

struct Message {
  Role role = Role::Human;
  std::string content;
  std::vector<ToolCall> tool_calls;  // AI messages only
  std::string tool_call_id;          // Tool messages only
  std::string name;                  // Tool messages: the tool that produced the result
  std::string id;                    // empty: none
  bool operator==(const Message&) const = default;
};

Message system_message(std::string content);
Message human_message(std::string content);
Message ai_message(std::string content, std::vector<ToolCall> tool_calls = {});
Message tool_message(std::string content, std::string tool_call_id, std::string name = {});

// "system", "human", "ai", "tool" or "remove".
const char* role_name(Role role);

// One line per message, "<role>: <content>", as the prompts of a call are
// shown to callbacks.
std::string to_prompt_text(const Message& message);

}  // namespace rirorer::chat
