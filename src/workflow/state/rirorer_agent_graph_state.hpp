#pragma once
// The state shape of one coding-agent step, its variant for the tool-server
// nodes, and which files the agent may change in one run.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "data/prompt.hpp"
#include "support/core/enum_text.hpp"
#include "support/graph/state.hpp"
#include "workflow/state/fix_issue_graph_state.hpp"
#include "workflow/state/state_types.hpp"

namespace rirorer::workflow::state {

// Members compare equal only to members.
enum class RirorerAgentModifyFileStrategy {
  DO_NOT_MODIFY,                  // the agent only answers the prompt
  MODIFY_ONLY_LOCAL_GIT_CHANGES,  // files with local changes, plus the pull request's committed files when given
  MODIFY_ALL_FILES,               // any file outside the protected paths; the agent's default
};

}  // namespace rirorer::workflow::state

template <>
struct rirorer::core::EnumTable<rirorer::workflow::state::RirorerAgentModifyFileStrategy> {
  using E = rirorer::workflow::state::RirorerAgentModifyFileStrategy;
  static constexpr std::string_view type_name = "RirorerAgentModifyFileStrategy";
  static constexpr EnumEntry<E> entries[] = {
      {E::DO_NOT_MODIFY, "DO_NOT_MODIFY", "DO_NOT_MODIFY"},
      {E::MODIFY_ONLY_LOCAL_GIT_CHANGES, "MODIFY_ONLY_LOCAL_GIT_CHANGES", "MODIFY_ONLY_LOCAL_GIT_CHANGES"},
      {E::MODIFY_ALL_FILES, "MODIFY_ALL_FILES", "MODIFY_ALL_FILES"},
  };
};

namespace rirorer::workflow::state {

RIRORER_ENUM_OSTREAM(RirorerAgentModifyFileStrategy);

// One coding-agent run. The agent nodes hand these inputs to the agent as
// arguments; no graph runs on the record.
struct RirorerAgentGraphState {
  std::optional<RirorerTaskPtr> rirorer_task;
  std::optional<data::Prompt> prompt;
  std::optional<std::optional<RirorerAgentModifyFileStrategy>> modify_files_strategy;
  // Files already committed on the pull request, editable under
  // MODIFY_ONLY_LOCAL_GIT_CHANGES.
  std::optional<std::optional<std::vector<std::string>>> pr_committed_files;
  std::optional<std::string> project_path;
  std::optional<std::string> container_name;
  // The agent's messages. Appends: a node returns only its new messages.
  std::optional<std::vector<MessagePtr>> messages;
  std::optional<AiResultChanges> ai_result_changes;
  std::optional<bool> pelverin_changes_allowed;

  bool operator==(const RirorerAgentGraphState&) const = default;

  static constexpr auto state_schema();
};

// The keys of RirorerAgentGraphState in declaration order, as keys of S
// itself or of a record derived from it.
template <class S>
constexpr auto rirorer_agent_graph_state_keys() {
  using B = RirorerAgentGraphState;
  return std::make_tuple(
      graph::state_key<S>("rirorer_task", &B::rirorer_task), graph::state_key<S>("prompt", &B::prompt),
      graph::state_key<S>("modify_files_strategy", &B::modify_files_strategy),
      graph::state_key<S>("pr_committed_files", &B::pr_committed_files), graph::state_key<S>("project_path", &B::project_path),
      graph::state_key<S>("container_name", &B::container_name), graph::state_key<S>("messages", &B::messages, graph::Merge::Append),
      graph::state_key<S>("ai_result_changes", &B::ai_result_changes),
      graph::state_key<S>("pelverin_changes_allowed", &B::pelverin_changes_allowed));
}

constexpr auto RirorerAgentGraphState::state_schema() {
  return graph::key_table<RirorerAgentGraphState>(rirorer_agent_graph_state_keys<RirorerAgentGraphState>());
}

// The agent step of the tool-server nodes.
struct RirorerAgentMCPGraphState : RirorerAgentGraphState {
  // The task's context: the issue and the project folder both tool-server
  // nodes work on.
  std::optional<RirorerContextPtr> rirorer_context;
  // The changes the tool-server files reviewer proposes.
  std::optional<std::string> proposed_changes_mcp;
  // The files that reviewer chose, with their contents.
  std::optional<FilesDictPtr> reviewed_files;

  bool operator==(const RirorerAgentMCPGraphState&) const = default;

  static constexpr auto state_schema() {
    return graph::key_table<RirorerAgentMCPGraphState>(std::tuple_cat(
        rirorer_agent_graph_state_keys<RirorerAgentMCPGraphState>(),
        std::make_tuple(
            graph::state_key<RirorerAgentMCPGraphState>("rirorer_context", &RirorerAgentMCPGraphState::rirorer_context),
            graph::state_key<RirorerAgentMCPGraphState>("proposed_changes_mcp",
                                                 &RirorerAgentMCPGraphState::proposed_changes_mcp),
            graph::state_key<RirorerAgentMCPGraphState>("reviewed_files", &RirorerAgentMCPGraphState::reviewed_files))));
  }
};

}  // namespace rirorer::workflow::state
