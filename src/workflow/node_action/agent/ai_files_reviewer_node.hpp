#pragma once
// Lets the node's chat model read the project files it needs for a feature,
// one tool call at a time, before any change is written. The model runs in
// the tool-calling agent with one tool, "get_file_content"
// (`relative_file_path`: the file's path in the project), which answers the
// file's text and records it with the import sources found in it.
//
// Before every model call the prompt hook rebuilds the instructions from
// review_files_prompt: the feature, the project tree, the feedback of an
// earlier review, the names of every file read so far, and a hint naming
// the import sources of each file read since the previous call (then
// forgotten, so each read shows up in exactly one call). The instructions are
// never kept in the conversation.
//
//   reads      messages, project_path, feature_prompt (required),
//              reviewed_files (absent or null: none yet), project_tree
//              (required), changes_review (absent or null: no feedback)
//   returns    the state it got, every key as it was, except
//              messages        only this run's answers and tool results
//              reviewed_files  the carried-in files first, in their order,
//                              then this run's reads (a file read again
//                              keeps its place and takes its latest text)
//   prints     "result: " and the final conversation on standard output
//   throws     core::KeyError naming the first missing required key, before
//              any model call; the model's failures and the engine's
//              GraphRecursionError after 100 steps, as they come
//
// The tool never fails the run: every failure is answered as its message
// text and records nothing. Paths that are absolute, that leave the project
// folder (links followed) or that name the worker's own secrets in it
// (".ssh", ".env.pelverin") are answered as missing files.
//
// First thing, the node's banner goes to the console
// (console_handler().print_node_action); the debug lines go to the root
// logger.
#include "workflow/node_action/agent/ai_node_action.hpp"

namespace rirorer::workflow::node_action {

class AiFilesReviewer : public AiNodeAction<state::AIGraphState> {
 public:
  using AiNodeAction::AiNodeAction;
  using AiNodeAction::invoke;
  state::AIGraphState invoke(const state::AIGraphState& state, const graph::RunConfig& config) override;
};

}  // namespace rirorer::workflow::node_action
