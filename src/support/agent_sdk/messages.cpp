/*
 * Converts one decoded JSON object of the agent's stream into a typed Message, and turns such
 * messages back into names and log text. parse_message picks the kind from "type" and hands
 * assistant and result objects to their own parsers. Required fields go through member, which
 * throws, while text_of and int_of fall back to a default. kind_name and render then visit the
 * resulting variant, and both name unmodelled kinds through camel_case.
 */
#include "support/agent_sdk/messages.hpp"

#include <cctype>

#include "support/agent_sdk/errors.hpp"

namespace rirorer::agent_sdk {

namespace {

using core::Json;

// Returns a reference into `object`, so the caller must keep that object alive. `kind` serves only
// the error text. A value that is not an object has no members and therefore also ends in the
// "Missing" error.
const Json& member(const Json& object, const char* key, const char* kind) {
  auto it = object.find(key);
  if (it == object.end()) throw MessageParseError(std::string("Missing '") + key + "' in " + kind + " message");
  return *it;
}

// A missing field and one of the wrong type both give "", so callers cannot tell these from a text
// that was sent empty.
std::string text_of(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Any JSON number is accepted and a fraction is cut off: 12.7 gives 12. Missing or non-numeric
// values give 0.
std::int64_t int_of(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

ContentBlock parse_block(const Json& block) {
  std::string type = text_of(block, "type");
  if (type == "text") return TextBlock{text_of(block, "text")};
  if (type == "thinking") return ThinkingBlock{text_of(block, "thinking"), text_of(block, "signature")};
  if (type == "tool_use")
    return ToolUseBlock{text_of(block, "id"), text_of(block, "name"), block.value("input", Json())};
  if (type == "tool_result") {
    ToolResultBlock result{text_of(block, "tool_use_id"), block.value("content", Json()), std::nullopt};
    // Stays unset unless a boolean was sent, which keeps "not stated" distinct from false.
    if (auto it = block.find("is_error"); it != block.end() && it->is_boolean()) result.is_error = it->get<bool>();
    return result;
  }
  return TextBlock{};  // unknown block kinds carry nothing this layer reads
}

// Must list the same types as parse_block. A type added only there would be dropped by
// parse_assistant, and one added only here would turn into an empty TextBlock.
bool is_known_block(const Json& block) {
  std::string type = text_of(block, "type");
  return type == "text" || type == "thinking" || type == "tool_use" || type == "tool_result";
}

AssistantMessage parse_assistant(const Json& object) {
  const Json& inner = member(object, "message", "assistant");
  AssistantMessage message;
  message.model = text_of(inner, "model");
  // The field must exist, but a value that is not an array yields a message without blocks rather
  // than an error.
  const Json& content = member(inner, "content", "assistant");
  if (content.is_array())
    for (const auto& block : content)
      if (is_known_block(block)) message.content.push_back(parse_block(block));
  return message;
}

ResultMessage parse_result(const Json& object) {
  ResultMessage result;
  // Stricter than text_of: a subtype that is not a string throws a JSON exception, which
  // parse_message turns into a MessageParseError. A non-boolean "is_error" below ends the same
  // way.
  result.subtype = member(object, "subtype", "result").get<std::string>();
  result.duration_ms = int_of(object, "duration_ms");
  result.duration_api_ms = int_of(object, "duration_api_ms");
  result.is_error = object.value("is_error", false);
  result.num_turns = int_of(object, "num_turns");
  result.session_id = text_of(object, "session_id");
  if (auto it = object.find("total_cost_usd"); it != object.end() && it->is_number())
    result.total_cost_usd = it->get<double>();
  result.usage = object.value("usage", Json());
  if (auto it = object.find("result"); it != object.end() && it->is_string()) result.result = it->get<std::string>();
  return result;
}

// "stream_event" -> "StreamEvent"
std::string camel_case(std::string_view type) {
  std::string name;
  bool upper = true;
  for (char c : type) {
    if (c == '_' || c == '-') {
      upper = true;
      continue;
    }
    // std::toupper is undefined for negative values, hence the cast to unsigned char before the
    // call.
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  // Reached with no letters when the type is missing, empty or made only of separators, such as
  // "__".
  return name.empty() ? "UnknownMessage" : name;
}

// Strings go through Json::dump, which quotes them and escapes line breaks, so a block stays on
// one line. A thinking block's signature and a tool result's is_error are not shown.
std::string render_block(const ContentBlock& block) {
  struct Visitor {
    std::string operator()(const TextBlock& b) const { return "TextBlock(text=" + Json(b.text).dump() + ")"; }
    std::string operator()(const ThinkingBlock& b) const {
      return "ThinkingBlock(thinking=" + Json(b.thinking).dump() + ")";
    }
    std::string operator()(const ToolUseBlock& b) const {
      return "ToolUseBlock(id=" + Json(b.id).dump() + ", name=" + Json(b.name).dump() + ", input=" + b.input.dump() +
             ")";
    }
    std::string operator()(const ToolResultBlock& b) const {
      return "ToolResultBlock(tool_use_id=" + Json(b.tool_use_id).dump() + ", content=" + b.content.dump() + ")";
    }
  };
  return std::visit(Visitor{}, block);
}

}  // namespace

Message parse_message(const Json& object) {
  if (!object.is_object()) throw MessageParseError("A message must be a JSON object");
  std::string type = text_of(object, "type");
  try {
    if (type == "assistant") return parse_assistant(object);
    if (type == "user") return UserMessage{member(member(object, "message", "user"), "content", "user")};
    if (type == "system") return SystemMessage{text_of(object, "subtype"), object};
    if (type == "result") return parse_result(object);
  } catch (const Json::exception& e) {
    // Only JSON library exceptions are translated here; the MessageParseError thrown by member
    // passes through with its own text.
    throw MessageParseError("Malformed " + type + " message: " + e.what());
  }
  // An unknown type is not an error, and neither is a missing one, which arrives here as "".
  return OtherMessage{type, object};
}

std::string kind_name(const Message& message) {
  struct Visitor {
    std::string operator()(const AssistantMessage&) const { return "AssistantMessage"; }
    std::string operator()(const UserMessage&) const { return "UserMessage"; }
    std::string operator()(const SystemMessage&) const { return "SystemMessage"; }
    std::string operator()(const ResultMessage&) const { return "ResultMessage"; }
    std::string operator()(const OtherMessage& m) const { return camel_case(m.type); }
  };
  return std::visit(Visitor{}, message);
}

std::string render(const Message& message) {
  struct Visitor {
    std::string operator()(const AssistantMessage& m) const {
      std::string blocks;
      // The separator depends on the text so far being non-empty, which holds after the first
      // block because render_block always returns at least a type name.
      for (const auto& block : m.content) blocks += (blocks.empty() ? "" : ", ") + render_block(block);
      return "AssistantMessage(content=[" + blocks + "], model=" + Json(m.model).dump() + ")";
    }
    std::string operator()(const UserMessage& m) const { return "UserMessage(content=" + m.content.dump() + ")"; }
    std::string operator()(const SystemMessage& m) const {
      return "SystemMessage(subtype=" + Json(m.subtype).dump() + ", data=" + m.data.dump() + ")";
    }
    std::string operator()(const ResultMessage& m) const {
      // An unset result prints as bare null, whereas a result whose text is "null" prints with
      // quotes.
      return "ResultMessage(subtype=" + Json(m.subtype).dump() + ", is_error=" + (m.is_error ? "true" : "false") +
             ", num_turns=" + std::to_string(m.num_turns) + ", result=" + (m.result ? Json(*m.result).dump() : "null") +
             ")";
    }
    std::string operator()(const OtherMessage& m) const { return camel_case(m.type) + "(data=" + m.data.dump() + ")"; }
  };
  return std::visit(Visitor{}, message);
}

}  // namespace rirorer::agent_sdk
