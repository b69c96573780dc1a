#pragma once
// The repository and review-comment nodes over the run's collaborators; a
// missing one is a wiring error (TaskCollaborators::require). The repository
// nodes need the projects manager, the rebase also the coding agent, the
// clone also the workflow config; the review-comment nodes need the coding
// agent and the run's PathManager (the fix of the comments both, the
// reconciliation the agent, the collection the PathManager). The
// run-instruction detection and the compose and scaffolding nodes need the
// projects manager and the coding agent.
#include <memory>

#include "workflow/node_action/repo/repo_node_factory.hpp"
#include "workflow/node_action/task_collaborators.hpp"

namespace rirorer::workflow::node_action {

class DefaultRepoNodeFactory final : public RepoNodeFactory {
 public:
  explicit DefaultRepoNodeFactory(TaskCollaborators collaborators);

  FixTaskNodeObject init_repos_state() override;
  FixTaskNodeObject clone_repository(std::shared_ptr<const WorkflowConfig> config) override;
  FixTaskNodeObject checkout_pr_branch() override;
  FixTaskNodeObject rebase_onto_main() override;
  FixTaskNodeObject create_branch() override;
  FixTaskNodeObject detect_run_instructions() override;
  FixTaskNodeObject generate_docker_compose_from_docs() override;
  FixTaskNodeObject scaffold_app_and_docker() override;
  FixTaskNodeObject fix_pr_comments() override;
  FixTaskNodeObject reconcile_pr_replies_against_drift() override;
  FixTaskNodeObject collect_reply_comments() override;

 private:
  TaskCollaborators collaborators_;
};

}  // namespace rirorer::workflow::node_action
