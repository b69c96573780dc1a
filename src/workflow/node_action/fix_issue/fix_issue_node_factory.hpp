#pragma once
// The nodes that open a rirorer pass: the context of the task and its
// conflicts, the search for related commits and git bisect, the plan and its
// validation. Every call builds a new node; the graph builder names it.
#include <string_view>
#include <vector>

#include "support/core/enum_text.hpp"
#include "workflow/fix_task_graph.hpp"

namespace rirorer::workflow::node_action {

// The context collectors a graph may ask for; the text is the collector's
// class name, as its failures name it.
enum class ContextCollectorKind {
  APPLICATION_LOG_PATH,
  SCREENSHOTS,
  GIT_BISECT,
  JIRA_TICKET,
  GITHUB_COMMENTS,
  GIT_CONTEXT,
};

}  // namespace rirorer::workflow::node_action

template <>
struct rirorer::core::EnumTable<rirorer::workflow::node_action::ContextCollectorKind> {
  using E = rirorer::workflow::node_action::ContextCollectorKind;
  static constexpr std::string_view type_name = "ContextCollectorKind";
  static constexpr EnumEntry<E> entries[] = {
      {E::APPLICATION_LOG_PATH, "APPLICATION_LOG_PATH", "ApplicationLogPathCollector"},
      {E::SCREENSHOTS, "SCREENSHOTS", "ScreenshotsCollector"},
      {E::GIT_BISECT, "GIT_BISECT", "GitBisectCollector"},
      {E::JIRA_TICKET, "JIRA_TICKET", "JiraTicketCollector"},
      {E::GITHUB_COMMENTS, "GITHUB_COMMENTS", "GithubCommentsCollector"},
      {E::GIT_CONTEXT, "GIT_CONTEXT", "GitContextCollector"},
  };
};

namespace rirorer::workflow::node_action {

class FixIssueNodeFactory {
 public:
  virtual ~FixIssueNodeFactory() = default;

  // Writes the task's context files; `collectors` are run in order.
  virtual FixTaskNodeObject collect_context(std::vector<ContextCollectorKind> collectors) = 0;
  virtual FixTaskNodeObject detect_context_conflicts() = 0;
  virtual FixTaskNodeObject search_commits() = 0;
  virtual FixTaskNodeObject start_git_bisect() = 0;
  virtual FixTaskNodeObject evaluate_git_bisect() = 0;
  virtual FixTaskNodeObject debug_and_plan() = 0;
  virtual FixTaskNodeObject validate_plan() = 0;
  virtual FixTaskNodeObject archive_failed_plan() = 0;
};

}  // namespace rirorer::workflow::node_action
