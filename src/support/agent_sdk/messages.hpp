#pragma once
// The messages of the agent program's stream, as the SDK layer hands them on.
//
//   kind_name(message)   "AssistantMessage", "UserMessage", "SystemMessage",
//                        "ResultMessage", or the name of another kind
//                        ("StreamEvent" for "stream_event")
//   parse_message(json)  one line of output -> Message; MessageParseError
//                        when a known kind lacks its fields
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/core/json_map.hpp"

namespace rirorer::agent_sdk {

struct TextBlock {
  std::string text;
};
struct ThinkingBlock {
  std::string thinking;
  std::string signature;
};
struct ToolUseBlock {
  std::string id;
  std::string name;
  core::Json input;  // an object, or null when the agent sent none
};
struct ToolResultBlock {
  std::string tool_use_id;
  core::Json content;  // text, a list of blocks, or null
  std::optional<bool> is_error;
};
using ContentBlock = std::variant<TextBlock, ThinkingBlock, ToolUseBlock, ToolResultBlock>;

struct AssistantMessage {
  std::vector<ContentBlock> content;
  std::string model;
};
struct UserMessage {
  core::Json content;  // a text or a list of content blocks, as delivered
};
struct SystemMessage {
  std::string subtype;
  core::Json data;  // the whole message object
};
struct ResultMessage {
  std::string subtype;
  std::int64_t duration_ms = 0;
  std::int64_t duration_api_ms = 0;
  bool is_error = false;
  std::int64_t num_turns = 0;
  std::string session_id;
  std::optional<double> total_cost_usd;
  core::Json usage;  // an object, or null
  std::optional<std::string> result;
};
// Any other kind of message: its type and the whole object.
struct OtherMessage {
  std::string type;
  core::Json data;
};

using Message = std::variant<AssistantMessage, UserMessage, SystemMessage, ResultMessage, OtherMessage>;

Message parse_message(const core::Json& object);
std::string kind_name(const Message& message);
// A one-line rendering that shows the message's fields, for debug logs.
std::string render(const Message& message);

}  // namespace rirorer::agent_sdk
