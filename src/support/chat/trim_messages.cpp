/*
 * Finds the longest leading run within a token budget, by running sum or by recounting whole runs
 * depending on which counter the variant holds.
 */
#include "support/chat/trim_messages.hpp"

#include <cmath>

#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"

namespace rirorer::chat {
namespace {

constexpr double CHARS_PER_TOKEN = 4.0;
constexpr double TOKENS_PER_MESSAGE = 3.0;

std::vector<Message> leading(const std::vector<Message>& messages, std::size_t count) {
  return std::vector<Message>(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

std::vector<Message> trim_messages_first(const std::vector<Message>& messages, long max_tokens,
                                         const TokenCounter& counter) {
  if (const auto* per_message = std::get_if<MessageTokenCounter>(&counter)) {
    long total = 0;
    std::size_t kept = 0;
    for (; kept < messages.size(); ++kept) {
      total += (*per_message)(messages[kept]);
      // Leaving before `kept` advances excludes the message that overflowed: counts 5, 4, 3 with
      // budget 9 total 5, 9, 12, so two are kept.
      if (total > max_tokens) break;
    }
    return leading(messages, kept);
  }
  // A list counter need not add up per message, so each leading run is
  // counted whole, the longest first.
  const auto& per_list = std::get<ListTokenCounter>(counter);
  // Each step copies and counts a run again, so a long conversation far over budget costs many
  // counter calls. The empty run is never counted.
  for (std::size_t kept = messages.size(); kept > 0; --kept) {
    std::vector<Message> run = leading(messages, kept);
    if (per_list(run) <= max_tokens) return run;
  }
  return {};
}

long count_tokens_approximately(const std::vector<Message>& messages) {
  double tokens = 0;
  for (const Message& message : messages) {
    std::size_t chars = core::code_point_count(message.content) + core::code_point_count(message.name);
    for (const ToolCall& call : message.tool_calls) chars += core::code_point_count(call.name) + core::code_point_count(call.args.dump());
    // Fractions add up and are rounded once at the end: two messages of 10 characters give 5.5
    // each, 11 in all, not 12.
    tokens += static_cast<double>(chars) / CHARS_PER_TOKEN + TOKENS_PER_MESSAGE;
  }
  return static_cast<long>(std::ceil(tokens));
}

}  // namespace rirorer::chat
