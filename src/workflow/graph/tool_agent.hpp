#pragma once
// The tool-calling agent that the chat-model and tool-server nodes run: the
// model answers, the tools it asks for run, their results go back to it, and
// so on until it answers without asking for a tool.
//
// It is a graph of two nodes on the engine, "agent" and "tools", over a
// record whose one key, `messages`, appends:
//
//   "agent"   sends the prompt hook's list for the current messages (the
//             messages themselves when there is no hook) to the model with
//             the tools bound, and appends the answer; the hook's list is
//             not kept
//   route     should_continue: to "tools" while the answer asks for tools,
//             else the run ends
//   "tools"   run_tool_calls over the last answer, appended; back to "agent"
//
// Every node step counts against the configuration's recursion limit, so a
// model that always asks for tools makes limit/2 calls before the engine's
// GraphRecursionError ends the run.
//
//   run_tool_calls(tools, answer)
//     one tool message per call of the answer, in the calls' order, each
//     tied to its call (`tool_call_id`) and naming the tool (`name`); the
//     tool's text answer as content; a tool that throws answers an error
//     text carrying its message, an unknown name one naming it, and the
//     calls after it still run
//   plain_messages(messages)
//     the messages as the model takes them (copies of the records)
//   run_tool_agent(model, tools, prompt_hook, messages, config)
//     the final messages: the given ones, then every answer and tool result
//     of the run; the model's failures and the engine's pass out as they are
#include <functional>
#include <string>
#include <vector>

#include "support/chat/chat_model.hpp"
#include "support/core/json_fwd.hpp"
#include "support/graph/graph.hpp"
#include "workflow/state/state_types.hpp"

namespace rirorer::workflow::graph_utils {

// A tool offered to the model: what the model sees, and what runs for a call
// with the call's arguments (a JSON object).
struct AgentTool {
  chat::ToolSpec spec;
  std::function<std::string(const core::Json& args)> call;
};

using AgentMessages = std::vector<state::MessagePtr>;

// The model's input for one call, made from the agent's current messages.
using PromptHook = std::function<std::vector<chat::Message>(const AgentMessages& messages)>;

std::vector<chat::Message> plain_messages(const AgentMessages& messages);

AgentMessages run_tool_calls(const std::vector<AgentTool>& tools, const chat::Message& answer);

AgentMessages run_tool_agent(const chat::ChatModel& model, const std::vector<AgentTool>& tools,
                             const PromptHook& prompt_hook, const AgentMessages& messages,
                             const graph::RunConfig& config);

}  // namespace rirorer::workflow::graph_utils
