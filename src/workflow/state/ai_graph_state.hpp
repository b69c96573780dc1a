#pragma once
// The state shape of the chat-model review nodes and the tool-server nodes.
// No graph of the worker runs on it yet; the nodes read their inputs from it
// and return their new messages and results. Every key but `messages` is
// replaced whole.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "data/project_info.hpp"
#include "support/graph/state.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"
#include "workflow/state/state_types.hpp"

namespace rirorer::workflow::state {

struct AIGraphState {
  std::optional<RirorerTaskPtr> rirorer_task;  // declared only
  std::optional<data::ProjectInfo> project_info;  // declared only
  // Read, absent as "", by the diff generator that sends the errors field.
  std::optional<std::string> error;
  // The conversation with the chat model. Appends: a node returns only its
  // new messages.
  std::optional<std::vector<MessagePtr>> messages;
  std::optional<std::string> generation;  // declared only
  std::optional<int> iterations;          // declared only
  std::optional<std::string> project_path;
  std::optional<std::string> feature_prompt;
  std::optional<std::string> project_description;
  std::optional<std::string> project_tree;
  // The files chosen for the change, with their contents.
  std::optional<FilesDictPtr> reviewed_files;
  std::optional<std::string> diff_content;
  std::optional<AiSuggestedChangesPtr> ai_suggested_changes;  // declared only
  std::optional<std::string> error_applying_changes;
  // A null pointer is a review that is present and null.
  std::optional<ChangesReviewPtr> changes_review;
  std::optional<std::string> proposed_changes_mcp;
  std::optional<AiResultChanges> ai_result_changes;  // declared only
  // The plan nodes' answers: the planned changes, and whether the model
  // called them correct and complete.
  std::optional<std::string> feature_changes;
  std::optional<bool> correct;
  // The diff of the generation before, quoted back to the o1 diff generator
  // when applying it failed.
  std::optional<std::string> last_diff_content;

  bool operator==(const AIGraphState&) const = default;

  static constexpr auto state_schema() {
    return graph::key_table<AIGraphState>(std::make_tuple(
        graph::state_key<AIGraphState>("rirorer_task", &AIGraphState::rirorer_task),
        graph::state_key<AIGraphState>("project_info", &AIGraphState::project_info),
        graph::state_key<AIGraphState>("error", &AIGraphState::error),
        graph::state_key<AIGraphState>("messages", &AIGraphState::messages, graph::Merge::Append),
        graph::state_key<AIGraphState>("generation", &AIGraphState::generation),
        graph::state_key<AIGraphState>("iterations", &AIGraphState::iterations),
        graph::state_key<AIGraphState>("project_path", &AIGraphState::project_path),
        graph::state_key<AIGraphState>("feature_prompt", &AIGraphState::feature_prompt),
        graph::state_key<AIGraphState>("project_description", &AIGraphState::project_description),
        graph::state_key<AIGraphState>("project_tree", &AIGraphState::project_tree),
        graph::state_key<AIGraphState>("reviewed_files", &AIGraphState::reviewed_files),
        graph::state_key<AIGraphState>("diff_content", &AIGraphState::diff_content),
        graph::state_key<AIGraphState>("ai_suggested_changes", &AIGraphState::ai_suggested_changes),
        graph::state_key<AIGraphState>("error_applying_changes", &AIGraphState::error_applying_changes),
        graph::state_key<AIGraphState>("changes_review", &AIGraphState::changes_review),
        graph::state_key<AIGraphState>("proposed_changes_mcp", &AIGraphState::proposed_changes_mcp),
        graph::state_key<AIGraphState>("ai_result_changes", &AIGraphState::ai_result_changes),
        graph::state_key<AIGraphState>("feature_changes", &AIGraphState::feature_changes),
        graph::state_key<AIGraphState>("correct", &AIGraphState::correct),
        graph::state_key<AIGraphState>("last_diff_content", &AIGraphState::last_diff_content)));
  }
};

}  // namespace rirorer::workflow::state
