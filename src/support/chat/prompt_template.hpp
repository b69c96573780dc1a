#pragma once
// A chat prompt template: an ordered list of message templates and
// message-list placeholders, formatted into the messages of one model call.
//
//   entry                         formatted into
//   message template (role, text) one message of that role, its text filled by
//                                 core::str_format ("{name}" a variable, "{{"
//                                 and "}}" literal braces; values inserted as
//                                 they are)
//   optional placeholder (name)   the given list at that place, nothing when
//                                 the list is not given
//   required placeholder (name)   the given list at that place
//
//   variables()  the names of every entry, placeholders included, each once
//                in the order they first occur
//   format(values, lists)
//     returns    the messages in entry order; values and lists that no entry
//                names are ignored
//     throws     core::KeyError naming a variable without a value or a
//                required list not given (nothing is sent anywhere: a node
//                formats first, then calls its model)
//
// Roles are given as text: "system", or "human" and "user", which both name
// the human side of the conversation.
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/chat/messages.hpp"

namespace rirorer::chat {

struct MessageTemplate {
  Role role = Role::Human;
  std::string text;
};

struct MessagesPlaceholder {
  std::string name;
  bool optional = true;
};

using PromptEntry = std::variant<MessageTemplate, MessagesPlaceholder>;

// A message template of the role "system", "human" or "user"; any other role
// is a core::InvalidValueError.
MessageTemplate message_template(std::string_view role, std::string text);
MessagesPlaceholder messages_placeholder(std::string name, bool optional);

using PromptValues = std::map<std::string, std::string>;
using PromptLists = std::map<std::string, std::vector<Message>>;

class ChatPromptTemplate {
 public:
  explicit ChatPromptTemplate(std::vector<PromptEntry> entries);

  const std::vector<PromptEntry>& entries() const { return entries_; }
  std::vector<std::string> variables() const;
  std::vector<Message> format(const PromptValues& values, const PromptLists& lists = {}) const;

 private:
  std::vector<PromptEntry> entries_;
};

}  // namespace rirorer::chat
