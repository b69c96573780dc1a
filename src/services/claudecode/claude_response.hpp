#pragma once
// The outcome of one query to the coding agent.
//
//   success          true when the message stream was read to its result or
//                    its end; false in the failure responses, which carry
//                    an empty `content` and the `error` text
//   content          every assistant text of the run, joined with "\n"
//   messages         the conversation in arrival order
//   tool_uses        {"id", "name", "input": JSON text or null} per tool call
//   tool_results     {"subtype", "result", "is_error", "duration_ms",
//                    "usage": JSON text or null, "total_cost_usd"} per result
//   reviewed_files   the distinct paths the agent opened with Read
//
// JSON texts are written with ", " and ": " and non-ASCII as \u escapes.
#include <optional>
#include <string>
#include <vector>

#include "support/core/json_map.hpp"

namespace rirorer::services::claudecode {

struct ConversationMessage {
  std::string role;  // "assistant", "user" or "system"
  // A text; for "user" entries the content as the agent delivered it (a text
  // or a list of content blocks).
  core::Json content;
  std::optional<std::string> timestamp;
  std::optional<core::Json> metadata;

  bool operator==(const ConversationMessage&) const = default;
};

struct ClaudeResponse {
  bool success = false;
  std::string content;
  std::vector<ConversationMessage> messages;
  std::vector<core::Json> tool_uses;
  std::vector<core::Json> tool_results;
  std::vector<std::string> reviewed_files;
  std::optional<core::Json> metadata;
  std::optional<std::string> error;
  std::optional<std::string> result_subtype;
  bool terminated_early = false;

  // The last result entry; absent when there is none.
  std::optional<core::Json> terminal_result() const;
  // Every field by its name, in field order; conversation entries as
  // {"role", "content"} only.
  core::Json to_dict() const;
};

}  // namespace rirorer::services::claudecode
