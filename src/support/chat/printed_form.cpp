/*
 * Renders JSON values as log text at two levels: printed_form leaves an outermost string bare,
 * while everything inside a list or map goes through the recursive nested(), which quotes its
 * strings.
 */
#include "support/chat/printed_form.hpp"
#include "support/core/json_value.hpp"

namespace rirorer::chat {
namespace {

std::string nested(const core::Json& value) {
  if (value.is_string()) return quoted_text(value.get<std::string>());
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_null()) return "None";
  if (value.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + nested(value[i]);
    return out + "]";
  }
  if (value.is_object()) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      out += (first ? "" : ", ") + quoted_text(key) + ": " + nested(item);
      first = false;
    }
    return out + "}";
  }
  // Numbers end up here, since the other ordinary JSON kinds have returned above.
  return value.dump();
}

}  // namespace

// Wraps the text in single quotes and escapes line breaks and quotes, so that one value stays on
// one line: it's becomes 'it\'s'.
std::string quoted_text(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\'') out += "\\'";
    else out += c;
  }
  return out + "'";
}

core::Json tool_call_record(const ToolCall& call) {
  return {{"name", call.name}, {"args", call.args}, {"id", call.id}, {"type", "tool_call"}};
}

std::string printed_form(const core::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return nested(value);
}

}  // namespace rirorer::chat
