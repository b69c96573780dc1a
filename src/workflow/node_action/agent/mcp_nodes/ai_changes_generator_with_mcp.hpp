#pragma once
// Has the node's chat model make a fix or feature directly in the project's
// files through the program's own file tool servers: it lists and reads
// with the file reader's tools and changes files with the file editor's
// "modify_file", until it has called modify_file and its last answer ends
// with "DONE_CHANGES".
//
//   reads      rirorer_context (required; absent or null: core::KeyError
//              naming it, before any server starts): its
//              issue_description and project_path (absent: the opening of
//              the servers fails, core::InvalidValueError);
//              proposed_changes_mcp (absent: the word None is shown);
//              reviewed_files (absent, null or empty: "set()", else the
//              names as a set display in the map's order: {'a.js', 'b.js'})
//   returns    the state it got, unchanged: the node's work is the files it
//              changed, which stay changed whatever happens afterwards
//
// generate_changes opens one reader-and-writer scope (mcp_nodes/utils.hpp)
// for the whole call and runs the tool-calling agent (no prompt hook,
// recursion limit 1000, thread "1") up to 10 times. Each run gets the whole
// conversation: the earlier input, what the earlier run returned and the
// follow-up request; a message that reaches a run twice (the earlier input
// is the head of what that run returned) is taken once, at its first place.
// A run is finished when its messages hold a modify_file call (an earlier
// attempt's counts) and the text of the last one ends with "DONE_CHANGES"
// exactly. Ten unfinished runs are no failure: only a debug line tells,
// naming the tool and the ten attempts. Nothing is caught:
// a model failure, the engine's GraphRecursionError or a failing opening of
// the servers passes out, after the servers are closed.
//
// First thing, the node's banner goes to the console
// (console_handler().print_node_action); the debug lines go to the root
// logger.
#include <optional>
#include <string>

#include "workflow/graph/tool_agent.hpp"
#include "workflow/node_action/agent/ai_node_action.hpp"

namespace rirorer::workflow::node_action {

class AiChangesGeneratorWithMCP : public AiNodeAction<state::RirorerAgentMCPGraphState> {
 public:
  using AiNodeAction::AiNodeAction;
  using AiNodeAction::invoke;
  state::RirorerAgentMCPGraphState invoke(const state::RirorerAgentMCPGraphState& state,
                                          const graph::RunConfig& config) override;

  // The messages of the agent's last run.
  graph_utils::AgentMessages generate_changes(const chat::ChatModel& llm, const graph_utils::AgentMessages& messages,
                                              const std::optional<std::string>& project_path) const;
};

}  // namespace rirorer::workflow::node_action
