#pragma once
// The tool-server files reviewer: a node that lets its chat model find and
// read the project files an issue needs through the file-reader tool
// server, saving a note on each file it reads into a memory of the review,
// and hands on the model's last answer with those notes.
//
// AiFilesReviewerWithMCP::invoke(state):
//   reads      rirorer_context (required; a null one counts as missing):
//              its issue_description, project_path and project_tree
//   runs       review_files: the reader server for the project folder, a
//              new memory store, and the review graph
//                "call_model" -> should_continue -> "tools" or the end
//                "tools" (run_tool_calls) -> "summarize_node" -> "call_model"
//              with recursion limit 1000 and thread id "1"; the tools are
//              the server's, then "manage_memory" with MEMORY_INSTRUCTIONS
//   returns    the state it got, every key as it was, except
//              messages              the two opening messages (system and
//                                    human), to be appended by the state
//              proposed_changes_mcp  the last answer + "\n<memories>\n" +
//                                    extract_all_memories_content +
//                                    "\n</memories>\n"
//              reviewed_files        the paths asked for, as file names
//                                    with empty texts, sorted
//   throws     core::KeyError without rirorer_context, before any server
//              starts; the model's and the engine's failures (past 1000
//              steps) as they come, the server closed first
// A banner goes to the console first. The memories end with the review.
//
// ReviewFilesAgentState: the review graph's record.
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
//   throws            core::KeyError without a conversation or for a file
//                     call without its path; core::TypeError for a path, a
//                     context or a reviewed set of another JSON type
//
// build_summarization_node(store, clock) -> summarization_node_improved
// (state), the update { messages }; the threshold and the budget are both
// SUMMARIZATION_TOKENS approximate tokens (chat::count_tokens_approximately):
//   last message a "manage_memory" result, or fewer tokens than that
//                     the conversation as it is (so nothing changes)
//   trimmed to fewer than two messages
//                     core::InvalidValueError
//   trimmed part without a "manage_memory" result
//                     [remove_all_messages(), the trimmed part]
//   otherwise         [remove_all_messages(), the opening system message,
//                     an AI message with the summary text (the reviewed
//                     paths and the py_repr of the list of the memories'
//                     values) whose id is "summary_" and the clock's Unix
//                     seconds]
//
// extract_all_memories_content(memories): a fixed note for none; else the
// non-empty "content" texts of the items whose value is a map, joined by
// "\n\n" in order (all skipped gives ""). Both nodes catch nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/core/clock.hpp"
#include "support/core/json_value.hpp"
#include "support/graph/state.hpp"
#include "workflow/graph/tool_agent.hpp"
#include "workflow/graph/utils.hpp"
#include "workflow/node_action/agent/ai_node_action.hpp"
#include "workflow/node_action/agent/mcp_nodes/memory_store.hpp"
#include "workflow/state/state_types.hpp"

namespace rirorer::workflow::node_action {

// The file reader's tool that answers one file's text for its relative_path.
inline constexpr char GET_CONTENT_FUNCTION_NAME[] = "get_file_content";
// Where the reviewer's memory tool writes and the summary reads.
inline constexpr char MEMORY_NAMESPACE[] = "memories";
inline constexpr long SUMMARIZATION_TOKENS = 80000;

struct ReviewFilesAgentState {
  std::optional<std::vector<state::MessagePtr>> messages;
  std::optional<core::Json> context;

  static constexpr auto state_schema() {
    return graph::key_table<ReviewFilesAgentState>(
        std::make_tuple(graph::state_key<ReviewFilesAgentState>("messages", &ReviewFilesAgentState::messages,
                                                                graph_utils::add_messages),
                        graph::state_key<ReviewFilesAgentState>("context", &ReviewFilesAgentState::context)));
  }
};

using ReviewNode = std::function<ReviewFilesAgentState(const ReviewFilesAgentState&)>;

ReviewNode build_call_model(std::shared_ptr<const chat::ChatModel> model, std::vector<graph_utils::AgentTool> tools);

// The clock must outlive the node.
ReviewNode build_summarization_node(std::shared_ptr<const MemoryStore> store, const core::Clock& clock);

std::string extract_all_memories_content(const std::optional<std::vector<MemoryItem>>& memories);

// What the memory tool tells the model beside its own description.
inline constexpr char MEMORY_INSTRUCTIONS[] =
    "Proactively call this tool after you get file content. Save file_name of relevant file and also summary of it "
    "and how relevant it is with the feature/issue. If not relevant, note that. Make sure provide file_name and "
    "summary in the content of the memory item.";

struct ReviewResult {
  std::string proposed_changes;             // the content of the final conversation's last message
  std::vector<std::string> reviewed_files;  // sorted, distinct
  std::string memories;                     // extract_all_memories_content of the store
};

// One review over `messages`; the clock must outlive the call.
ReviewResult review_files(std::shared_ptr<const chat::ChatModel> llm, const std::vector<state::MessagePtr>& messages,
                          const std::optional<std::string>& project_path, const core::Clock& clock);

class AiFilesReviewerWithMCP : public AiNodeAction<state::RirorerAgentMCPGraphState> {
 public:
  // The clock names the summary messages; it must outlive the node.
  explicit AiFilesReviewerWithMCP(std::shared_ptr<chat::ChatModel> llm, const core::Clock& clock = core::system_clock())
      : AiNodeAction(std::move(llm)), clock_(&clock) {}

  using AiNodeAction::invoke;
  state::RirorerAgentMCPGraphState invoke(const state::RirorerAgentMCPGraphState& state,
                                          const graph::RunConfig& config) override;

 private:
  const core::Clock* clock_;
};

}  // namespace rirorer::workflow::node_action
