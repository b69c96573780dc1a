/*
 * Drives a chat model and its tools in a loop until an answer asks for no tool. run_tool_agent
 * builds a graph for one call and runs it; its nodes return just their new messages, and the
 * append merge joins these to the conversation. run_tool_calls turns the last answer into tool
 * messages, and plain_messages unpacks the shared messages when no hook makes the model's list.
 */
#include "workflow/graph/tool_agent.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "support/core/json_value.hpp"
#include "support/graph/state.hpp"
#include "support/graph/topology.hpp"
#include "workflow/graph/utils.hpp"
#include "workflow/model/message.hpp"

namespace rirorer::workflow::graph_utils {
namespace {

// The agent's own state: the conversation, appended to by both nodes.
struct ToolAgentState {
  // Both nodes read this without a check, so a run has to start with it set, as run_tool_agent
  // does.
  std::optional<AgentMessages> messages;

  bool operator==(const ToolAgentState&) const = default;

  static constexpr auto state_schema() {
    return graph::key_table<ToolAgentState>(std::make_tuple(
        graph::state_key<ToolAgentState>("messages", &ToolAgentState::messages, graph::Merge::Append)));
  }
};

// A tool's answer to one call; a failure of the tool is its answer too, so
// the model learns of it and the run goes on.
std::string tool_answer(const std::vector<AgentTool>& tools, const chat::ToolCall& call) {
  // With two tools of one name the first in the list answers. Exceptions derived from
  // std::exception become an answer; anything else thrown leaves this function.
  for (const AgentTool& tool : tools) {
    if (tool.spec.name != call.name) continue;
    try {
      return tool.call(call.args);
    } catch (const std::exception& error) {
      return std::string("Error: ") + error.what();
    }
  }
  return "Error: " + call.name + " is not a valid tool.";
}

}  // namespace

std::vector<chat::Message> plain_messages(const AgentMessages& messages) {
  std::vector<chat::Message> plain;
  plain.reserve(messages.size());
  for (const state::MessagePtr& message : messages) plain.push_back(*message);
  return plain;
}

AgentMessages run_tool_calls(const std::vector<AgentTool>& tools, const chat::Message& answer) {
  AgentMessages results;
  for (const chat::ToolCall& call : answer.tool_calls)
    results.push_back(shared_message(chat::tool_message(tool_answer(tools, call), call.id, call.name)));
  return results;
}

AgentMessages run_tool_agent(const chat::ChatModel& model, const std::vector<AgentTool>& tools,
                             const PromptHook& prompt_hook, const AgentMessages& messages,
                             const graph::RunConfig& config) {
  std::vector<chat::ToolSpec> specs;
  for (const AgentTool& tool : tools) specs.push_back(tool.spec);
  const std::shared_ptr<const chat::ChatModel> bound = model.bind_tools(std::move(specs));

  graph::StateGraph<ToolAgentState> agent;
  // The nodes capture by reference: the bound model, the tools and the hook outlive the run, which
  // ends inside this function.
  agent.add_node("agent", [&bound, &prompt_hook](const ToolAgentState& state) {
    const AgentMessages& held = *state.messages;
    const chat::Message answer = bound->invoke(prompt_hook ? prompt_hook(held) : plain_messages(held));
    return ToolAgentState{AgentMessages{shared_message(answer)}};
  });
  agent.add_node("tools", [&tools](const ToolAgentState& state) {
    // The route leads here straight after "agent", so the last message is the answer whose calls
    // are to run.
    return ToolAgentState{run_tool_calls(tools, *state.messages->back())};
  });
  agent.add_edge(graph::START, "agent");
  agent.add_conditional_edges("agent", should_continue<ToolAgentState>,
                              graph::PathMap{{TOOLS_ROUTE, "tools"}, {graph::END, graph::END}});
  agent.add_edge("tools", "agent");

  // One question, an answer with two calls and a closing answer end as 1 + 1 + 2 + 1 = 5 messages.
  const ToolAgentState final_state = agent.compile()->invoke(ToolAgentState{messages}, config);
  return *final_state.messages;
}

}  // namespace rirorer::workflow::graph_utils
