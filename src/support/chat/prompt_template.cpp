/*
 * Builds the messages of a model call by walking the entries in order; variables() and format()
 * take the same walk, one gathering names and the other filling them in.
 */
#include "support/chat/prompt_template.hpp"

#include <algorithm>
#include <utility>

#include "support/core/errors.hpp"
#include "support/core/format_field_names.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::chat {

namespace {

// The linear search keeps first-occurrence order, which a set would lose.
void add_name_once(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

}  // namespace

MessageTemplate message_template(std::string_view role, std::string text) {
  if (role == "system") return MessageTemplate{Role::System, std::move(text)};
  if (role == "human" || role == "user") return MessageTemplate{Role::Human, std::move(text)};
  throw core::InvalidValueError("Unexpected message role: " + core::py_repr(role));
}

MessagesPlaceholder messages_placeholder(std::string name, bool optional) {
  return MessagesPlaceholder{std::move(name), optional};
}

ChatPromptTemplate::ChatPromptTemplate(std::vector<PromptEntry> entries) : entries_(std::move(entries)) {}

// Template fields and placeholder names share one list: the text "{a} {b}" followed by a
// placeholder named a gives a, b.
std::vector<std::string> ChatPromptTemplate::variables() const {
  std::vector<std::string> names;
  for (const auto& entry : entries_) {
    if (const auto* message = std::get_if<MessageTemplate>(&entry)) {
      for (const auto& name : core::format_field_names(message->text)) add_name_once(names, name);
    } else {
      add_name_once(names, std::get<MessagesPlaceholder>(entry).name);
    }
  }
  return names;
}

std::vector<Message> ChatPromptTemplate::format(const PromptValues& values, const PromptLists& lists) const {
  std::vector<Message> out;
  for (const auto& entry : entries_) {
    if (const auto* message = std::get_if<MessageTemplate>(&entry)) {
      Message formatted;
      formatted.role = message->role;
      // A variable without a value throws from here; the messages built so far are local and are
      // dropped with it.
      formatted.content = core::str_format(message->text, values);
      out.push_back(std::move(formatted));
      continue;
    }
    const auto& placeholder = std::get<MessagesPlaceholder>(entry);
    const auto list = lists.find(placeholder.name);
    // Only an absent list counts as missing. An empty list that was given satisfies a required
    // placeholder and adds no messages.
    if (list == lists.end()) {
      if (placeholder.optional) continue;
      throw core::KeyError(core::py_repr(placeholder.name));
    }
    out.insert(out.end(), list->second.begin(), list->second.end());
  }
  return out;
}

}  // namespace rirorer::chat
