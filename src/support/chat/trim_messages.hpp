#pragma once
// Cutting a conversation down to a token budget, and an approximate token
// count for when no tokenizer of the model is at hand.
//
// trim_messages_first(messages, max_tokens, counter) keeps the start of the
// conversation: the longest leading run of whole, unchanged messages whose
// count is at most `max_tokens`. A message is never cut in part.
//   budget below the first message's count  -> empty list
//   budget at or above the whole count      -> every message
// The counter is either a count of a whole list or a count of one message
// (the list's count is then the sum). Errors of the counter pass unchanged.
#include <functional>
#include <variant>
#include <vector>

#include "support/chat/messages.hpp"

namespace rirorer::chat {

using ListTokenCounter = std::function<long(const std::vector<Message>& messages)>;
using MessageTokenCounter = std::function<long(const Message& message)>;
using TokenCounter = std::variant<ListTokenCounter, MessageTokenCounter>;

std::vector<Message> trim_messages_first(const std::vector<Message>& messages, long max_tokens,
                                         const TokenCounter& counter);

// About four characters (code points) per token: per message the characters
// of its content, of its tool calls' names and arguments (as JSON) and of
// its tool name, plus three tokens for the message's own framing; the total
// rounded up. An empty list counts 0.
long count_tokens_approximately(const std::vector<Message>& messages);

}  // namespace rirorer::chat
