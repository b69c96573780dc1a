#pragma once
// Helpers over the chat history of a tool-calling graph loop: cut it to a
// token budget without leaving a tool call without its result (or a result
// without its call), show it as text for the log, and route the loop to its
// tool-running node while the model asks for tools.
//
// A tool call is completed when a tool message of its AI message's reply
// run (the tool messages directly after it) answers its id.
//
//   find_last_tool_call_index  position of the last tool message named
//                              `tool_name` (exact), -1 when there is none
//   trim_uncompleted_tool_calls
//                              copies of the history in which every AI
//                              message keeps only its completed calls,
//                              followed by their results in the order of
//                              the calls; an AI message left with no call
//                              is dropped whole; a tool message that stands
//                              behind no call of its AI message is dropped
//                              with a DEBUG line (root logger)
//   trim_messages_tool_calls   the longest leading run within `max_tokens`,
//                              completed as above, then cut after the last
//                              result of `tool_name` when there is one
//   messages_to_text           "[<type>] <content>" per message; an AI
//                              message's calls on lines "↳ tool_call:
//                              <record>"; a tool result over 100
//                              characters cut to 100 and "..."
//   should_continue            "tools" when the last message asks for
//                              tools (logging that and the calls at DEBUG,
//                              root logger), else the graph's END
//   add_messages               the reducer of a conversation key
//                              (graph::state_key(name, member,
//                              add_messages)): see below
// Nothing is caught; the given messages are never changed.
//
// add_messages(held, incoming), the update's messages in their order:
//   an update that begins with the held messages (the same objects)
//                       only what follows them is taken, so a node that
//                       hands back the conversation it got changes nothing
//   a message with the id of one present
//                       replaces it in its place (an empty id is none)
//   remove_all_messages()
//                       drops every message present before it, the
//                       update's own earlier ones too; those after it stay
//   a remove marker of another id
//                       takes out the message of that id
//   any other message   added at the end
//   throws              core::InvalidValueError for a null message, and for
//                       a remove marker whose id no message present has
#include <string>
#include <vector>

#include "support/chat/messages.hpp"
#include "support/chat/trim_messages.hpp"
#include "workflow/model/message.hpp"
#include "workflow/state/state_types.hpp"

namespace rirorer::workflow::graph_utils {

using Messages = std::vector<chat::Message>;

// The route to the tool-running node.
inline constexpr char TOOLS_ROUTE[] = "tools";

long find_last_tool_call_index(const Messages& messages, const std::string& tool_name);

Messages trim_uncompleted_tool_calls(const Messages& messages);

Messages trim_messages_tool_calls(const Messages& messages, long max_tokens, const chat::TokenCounter& token_counter,
                                  const std::string& tool_name);

std::string messages_to_text(const Messages& messages);

// A message as graph states hold it.
state::MessagePtr shared_message(chat::Message message);

// The id of the remove marker that stands for all messages.
inline constexpr char REMOVE_ALL_MESSAGES[] = "__remove_all__";

// The marker that drops every message held before it (a message of the role
// chat::Role::Remove with the id REMOVE_ALL_MESSAGES).
state::MessagePtr remove_all_messages();

std::vector<state::MessagePtr> add_messages(const std::vector<state::MessagePtr>& held,
                                            const std::vector<state::MessagePtr>& incoming);

// The route after the model's answer `last` (null: an empty history, END).
std::string should_continue_after(const chat::Message* last);

// `state.messages`: an optional list of state::MessagePtr, the model's
// answer last.
template <class State>
std::string should_continue(const State& state) {
  const auto& messages = state.messages;
  return should_continue_after(messages && !messages->empty() ? messages->back().get() : nullptr);
}

}  // namespace rirorer::workflow::graph_utils
