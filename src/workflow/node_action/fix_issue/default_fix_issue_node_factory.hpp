#pragma once
// The context and planning nodes over the run's collaborators; a missing one
// is a wiring error (TaskCollaborators::require). They need the projects
// manager; the context collection also the run's PathManager, the conflict
// detection the coding agent and the PathManager (not the projects), and the
// related-commit search and the debug-and-plan step the coding agent. The context
// collectors are made from the kinds the graph builders give; the plan lint
// takes the task's projects and work directory once per graph; the
// debug-and-plan prompt carries the test-authoring guidance of the
// collaborators (the code-validation set-up's choice).
#include <memory>
#include <vector>

#include "workflow/node_action/fix_issue/fix_issue_node_factory.hpp"
#include "workflow/node_action/task_collaborators.hpp"

namespace rirorer::workflow::prompts {
class TestAuthoringPrompts;
}  // namespace rirorer::workflow::prompts

namespace rirorer::workflow::node_action {

class ContextCollector;

// The context collector of one kind over the run's collaborators; its class
// name is the kind's text.
std::shared_ptr<ContextCollector> make_context_collector(ContextCollectorKind kind,
                                                         const TaskCollaborators& collaborators);

class DefaultFixIssueNodeFactory final : public FixIssueNodeFactory {
 public:
  explicit DefaultFixIssueNodeFactory(TaskCollaborators collaborators);

  FixTaskNodeObject collect_context(std::vector<ContextCollectorKind> collectors) override;
  FixTaskNodeObject detect_context_conflicts() override;
  FixTaskNodeObject search_commits() override;
  FixTaskNodeObject start_git_bisect() override;
  FixTaskNodeObject evaluate_git_bisect() override;
  FixTaskNodeObject debug_and_plan() override;
  FixTaskNodeObject validate_plan() override;
  FixTaskNodeObject archive_failed_plan() override;

 private:
  TaskCollaborators collaborators_;
  std::shared_ptr<const prompts::TestAuthoringPrompts> test_authoring_prompts_;
};

}  // namespace rirorer::workflow::node_action
