#pragma once
// One message of a conversation as graph states hold it (state::MessagePtr):
// the chat-model client's record under the name the states know.
#include <utility>

#include "support/chat/messages.hpp"

namespace rirorer::workflow::model {

class Message : public chat::Message {
 public:
  Message() = default;
  // Implicit: every client message is one of these.
  Message(chat::Message message) : chat::Message(std::move(message)) {}  // NOLINT(google-explicit-constructor)
};

}  // namespace rirorer::workflow::model
