#pragma once
// The tool-server files reviewer's own graph pieces: its state record, the
// model node and the summarisation node, and the text of the saved memories.
//
// State: the review graph's record.
//   messages  the conversation, merged by graph_utils::add_messages
//   context   a JSON object replaced whole by an update; its entry
//             "reviewed_files" is the set of paths the model asked
//             GET_CONTENT_FUNCTION_NAME for, held as a sorted array of
//             distinct texts
//
// build_call_model(model, tools) -> call_model(state), the update
// { messages: [the model's answer], context: the state's context with
// "reviewed_files" brought up to date }:
//   every call of GET_CONTENT_FUNCTION_NAME in the conversation's AI
//   messages adds its "relative_path", whatever the tool answered
//   last message a result of GET_CONTENT_FUNCTION_NAME
//                     the tools bound with "manage_memory" forced
//   any other last message
//                     the tools bound, no choice forced
//   throws            core::KeyError "'messages'" without a conversation;
//                     core::KeyError "'relative_path'" for a file call
//                     without it; core::TypeError for a path, a context or
//                     a reviewed set of another JSON type; the model's
//                     failures as they come
//
// build_summarization_node(store, clock) -> summarization_node_improved
// (state), the update { messages }; the threshold and the budget are both
// SUMMARIZATION_TOKENS approximate tokens (chat::count_tokens_approximately):
//   last message a "manage_memory" result, or fewer tokens than that
//                     the conversation as it is (so nothing changes)
//   trimmed to fewer than two messages
//                     core::InvalidValueError "Not enough messages to
//                     summarize. At least one system message and one
//                     AIMessage are required."
//   trimmed part without a "manage_memory" result
//                     [remove_all_messages(), the trimmed part]
//   otherwise         [remove_all_messages(), the opening system message,
//                     an AI message with the summary text (the reviewed
//                     paths and the py_repr of the list of the memories'
//                     values) whose id is "summary_" and the clock's Unix
//                     seconds]
//
// extract_all_memories_content(memories): "No memories found." for none or
// no items; else the non-empty "content" texts of the items whose value is
// a map, joined by "\n\n" in their order (every other item is skipped, so
// all skipped gives "").
//
// Both nodes write their debug lines to the root logger and catch nothing.
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "support/core/clock.hpp"
#include "support/core/json_value.hpp"
#include "support/graph/state.hpp"
#include "workflow/graph/tool_agent.hpp"
#include "workflow/graph/utils.hpp"
#include "workflow/node_action/agent/mcp_nodes/memory_store.hpp"
#include "workflow/state/state_types.hpp"

namespace rirorer::workflow::node_action {

// The file reader's tool that answers one file's text for its relative_path.
inline constexpr char GET_CONTENT_FUNCTION_NAME[] = "get_file_content";
// Where the reviewer's memory tool writes and the summary reads.
inline constexpr char MEMORY_NAMESPACE[] = "memories";
inline constexpr long SUMMARIZATION_TOKENS = 80000;

struct State {
  std::optional<std::vector<state::MessagePtr>> messages;
  std::optional<core::Json> context;

  static constexpr auto state_schema() {
    return graph::key_table<State>(
        std::make_tuple(graph::state_key<State>("messages", &State::messages, graph_utils::add_messages),
                        graph::state_key<State>("context", &State::context)));
  }
};

using ReviewNode = std::function<State(const State&)>;

ReviewNode build_call_model(std::shared_ptr<const chat::ChatModel> model, std::vector<graph_utils::AgentTool> tools);

// The clock must outlive the node.
ReviewNode build_summarization_node(std::shared_ptr<const MemoryStore> store, const core::Clock& clock);

std::string extract_all_memories_content(const std::optional<std::vector<MemoryItem>>& memories);

}  // namespace rirorer::workflow::node_action
