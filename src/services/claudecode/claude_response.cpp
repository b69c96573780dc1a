/*
 * Reads a finished response back out, either as its last result entry or as one JSON object,
 * without changing it.
 */
#include "services/claudecode/claude_response.hpp"

namespace rirorer::services::claudecode {

namespace {

// An absent optional becomes JSON null, so to_dict writes its key in either case.
template <class T>
core::Json optional_json(const std::optional<T>& value) {
  return value ? core::Json(*value) : core::Json();
}

}  // namespace

std::optional<core::Json> ClaudeResponse::terminal_result() const {
  // Calling back() on an empty vector is undefined, so the empty case must leave first.
  if (tool_results.empty()) return std::nullopt;
  return tool_results.back();
}

core::Json ClaudeResponse::to_dict() const {
  core::Json conversation = core::Json::array();
  // An entry's timestamp and metadata are left out here.
  for (const auto& message : messages) conversation.push_back({{"role", message.role}, {"content", message.content}});
  core::Json dict = core::Json::object();
  dict["success"] = success;
  dict["content"] = content;
  dict["messages"] = std::move(conversation);
  dict["tool_uses"] = tool_uses;
  dict["tool_results"] = tool_results;
  dict["reviewed_files"] = reviewed_files;
  dict["metadata"] = optional_json(metadata);
  dict["error"] = optional_json(error);
  dict["result_subtype"] = optional_json(result_subtype);
  dict["terminated_early"] = terminated_early;
  return dict;
}

}  // namespace rirorer::services::claudecode
