/*
 * Keeps tool calls and their results paired while a conversation is shortened, and merges, prints
 * and routes conversations. Trimming works on plain message copies: a token cut comes first, then
 * a pass that rebuilds AI messages from their answered calls, then a cut after a chosen tool's
 * last result. add_messages works on shared messages instead and matches them by id.
 * should_continue_after reads the newest message to choose the loop's next step.
 */
#include "workflow/graph/utils.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "support/chat/printed_form.hpp"
#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "support/core/pytext.hpp"
#include "support/graph/topology.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::workflow::graph_utils {
namespace {

constexpr std::size_t TOOL_CONTENT_SHOWN = 100;

bool asks_for_tools(const chat::Message& message) {
  return message.role == chat::Role::AI && !message.tool_calls.empty();
}

// The AI message at `at` with only its answered calls, each followed by its
// result; nothing when no call was answered. `used` marks the results taken.
void append_completed(const Messages& messages, std::size_t at, std::vector<bool>& used, Messages& result) {
  const chat::Message& ai = messages[at];
  std::map<std::string, std::size_t> answers;  // the later of two answers to one id wins
  // The reply run ends at the first message of another role, so a result standing after a later
  // human message does not count as an answer.
  for (std::size_t i = at + 1; i < messages.size() && messages[i].role == chat::Role::Tool; ++i)
    answers[messages[i].tool_call_id] = i;
  chat::Message kept = ai;
  kept.tool_calls.clear();
  std::vector<std::size_t> results;
  for (const chat::ToolCall& call : ai.tool_calls) {
    const auto answer = answers.find(call.id);
    if (answer == answers.end()) continue;
    kept.tool_calls.push_back(call);
    results.push_back(answer->second);
  }
  if (kept.tool_calls.empty()) return;
  result.push_back(std::move(kept));
  // Results follow the order of the calls, not of arrival: calls a, b answered by b at 2 and a at
  // 3 come out as the AI message, then 3, then 2.
  for (std::size_t i : results) {
    result.push_back(messages[i]);
    used[i] = true;
  }
}

}  // namespace

long find_last_tool_call_index(const Messages& messages, const std::string& tool_name) {
  // Testing before the decrement lets the unsigned index reach 0 and stop there; an empty history
  // never enters the loop.
  for (std::size_t i = messages.size(); i-- > 0;)
    if (messages[i].role == chat::Role::Tool && messages[i].name == tool_name) return static_cast<long>(i);
  return -1;
}

Messages trim_uncompleted_tool_calls(const Messages& messages) {
  Messages result;
  std::vector<bool> used(messages.size(), false);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // Tool messages are copied only by append_completed, so this loop passes over them when it
    // meets them itself.
    if (asks_for_tools(messages[i])) append_completed(messages, i, used, result);
    else if (messages[i].role != chat::Role::Tool) result.push_back(messages[i]);
  }
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (messages[i].role == chat::Role::Tool && !used[i])
      logging::root_logger().debug("Skipping ToolMessage without AIMessage");
  return result;
}

Messages trim_messages_tool_calls(const Messages& messages, long max_tokens, const chat::TokenCounter& token_counter,
                                  const std::string& tool_name) {
  // Completion has to follow the token cut, because that cut can fall between a call and its
  // result. The index found next is a position in the trimmed list: last = 4 keeps five messages.
  Messages trimmed = trim_uncompleted_tool_calls(chat::trim_messages_first(messages, max_tokens, token_counter));
  const long last = find_last_tool_call_index(trimmed, tool_name);
  if (last > -1) trimmed.resize(static_cast<std::size_t>(last) + 1);
  return trimmed;
}

std::string messages_to_text(const Messages& messages) {
  std::vector<std::string> lines;
  for (const chat::Message& message : messages) {
    const std::string label = std::string("[") + chat::role_name(message.role) + "] ";
    // Length and cut both count code points rather than bytes; a text of exactly 100 stays whole,
    // and one of 101 becomes its first 100 plus the dots.
    if (message.role == chat::Role::Tool && core::code_point_count(message.content) > TOOL_CONTENT_SHOWN) {
      lines.push_back(label + core::cut_code_points(message.content, TOOL_CONTENT_SHOWN) + "...");
      continue;
    }
    lines.push_back(label + message.content);
    if (asks_for_tools(message))
      for (const chat::ToolCall& call : message.tool_calls)
        lines.push_back("↳ tool_call: " + chat::printed_form(chat::tool_call_record(call)));
  }
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

state::MessagePtr shared_message(chat::Message message) {
  return std::make_shared<const model::Message>(std::move(message));
}

state::MessagePtr remove_all_messages() {
  chat::Message marker;
  marker.role = chat::Role::Remove;
  marker.id = REMOVE_ALL_MESSAGES;
  return shared_message(std::move(marker));
}

namespace {

// A remove marker: the one for all messages empties the list, any other
// takes out the message of its id, which must be there.
void remove_by_marker(std::vector<state::MessagePtr>& messages, const std::string& id) {
  if (id == REMOVE_ALL_MESSAGES) {
    messages.clear();
    return;
  }
  // An empty id goes straight to the error, as it would otherwise match the first message that has
  // no id.
  const auto held = id.empty() ? messages.end() : std::find_if(messages.begin(), messages.end(), [&](const auto& present) {
    return present->id == id;
  });
  if (held == messages.end())
    throw core::InvalidValueError("A remove marker names no message of the conversation: '" + id + "'");
  messages.erase(held);
}

}  // namespace

std::vector<state::MessagePtr> add_messages(const std::vector<state::MessagePtr>& held,
                                            const std::vector<state::MessagePtr>& incoming) {
  std::size_t skip = 0;
  // Pointers are compared, not contents. Held [a, b] with incoming [a, b, c] gives skip = 2 and
  // adds only c; without this, held messages that have no id would be added a second time. The
  // size test keeps std::equal from reading past a shorter update.
  if (incoming.size() >= held.size() && std::equal(held.begin(), held.end(), incoming.begin())) skip = held.size();
  std::vector<state::MessagePtr> merged = held;
  for (std::size_t i = skip; i < incoming.size(); ++i) {
    const state::MessagePtr& message = incoming[i];
    if (!message) throw core::InvalidValueError("A conversation update holds a null message");
    if (message->role == chat::Role::Remove) {
      remove_by_marker(merged, message->id);
      continue;
    }
    // The search covers the merged list, not just the held one, so a second message with the same
    // id in one update replaces the first.
    const auto same_id = message->id.empty() ? merged.end()
                                             : std::find_if(merged.begin(), merged.end(), [&](const auto& present) {
                                                 return present->id == message->id;
                                               });
    if (same_id != merged.end()) *same_id = message;
    else merged.push_back(message);
  }
  return merged;
}

// The role is not looked at: the calls on the last message alone decide the route.
std::string should_continue_after(const chat::Message* last) {
  if (!last || last->tool_calls.empty()) return graph::END;
  auto& log = logging::root_logger();
  log.debug("Tool calls found, continuing to tools node.");
  core::Json calls = core::Json::array();
  for (const chat::ToolCall& call : last->tool_calls) calls.push_back(chat::tool_call_record(call));
  log.log_text(logging::DEBUG, chat::printed_form(calls));
  return TOOLS_ROUTE;
}

}  // namespace rirorer::workflow::graph_utils
