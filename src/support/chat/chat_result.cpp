#include "support/chat/chat_result.hpp"

namespace rirorer::chat {

namespace {

// A text as it stands inside a printed list or map: single quotes, line
// breaks as \n.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\'') out += "\\'";
    else out += c;
  }
  return out + "'";
}

std::string printed(const nlohmann::ordered_json& value) {
  if (value.is_string()) return quoted(value.get<std::string>());
  if (value.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + printed(value[i]);
    return out + "]";
  }
  if (value.is_object()) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      out += (first ? "" : ", ") + quoted(key) + ": " + printed(item);
      first = false;
    }
    return out + "}";
  }
  return value.dump();
}

}  // namespace

std::string ChatResult::to_string() const {
  nlohmann::ordered_json calls = nlohmann::ordered_json::array();
  for (const auto& call : message.tool_calls)
    calls.push_back({{"name", call.name}, {"args", call.args}, {"id", call.id}});
  return "generations=[[AIMessage(content=" + quoted(message.content) + ", tool_calls=" + printed(calls) +
         ")]] llm_output=" + printed(llm_output.is_null() ? nlohmann::ordered_json::object() : llm_output);
}

}  // namespace rirorer::chat
