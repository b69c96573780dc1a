#pragma once
// The nodes that prepare a task's repositories in the setup subgraph (state,
// clone or checkout, branches, rebase, run instructions and the application's
// compose set-up) and those that answer a pull request's review comments
// (the agent's fix of the comments, the reconciliation of its replies with
// later changes and the collection of the replies to post). Every call
// builds a new node; the graph builder names it.
#include <memory>

#include "workflow/fix_task_graph.hpp"
#include "workflow/workflow_config.hpp"

namespace rirorer::workflow::node_action {

class RepoNodeFactory {
 public:
  virtual ~RepoNodeFactory() = default;

  virtual FixTaskNodeObject init_repos_state() = 0;
  // Clones the task's repositories, or uses the checkouts the configuration names.
  virtual FixTaskNodeObject clone_repository(std::shared_ptr<const WorkflowConfig> config) = 0;
  virtual FixTaskNodeObject checkout_pr_branch() = 0;
  virtual FixTaskNodeObject rebase_onto_main() = 0;
  virtual FixTaskNodeObject create_branch() = 0;
  virtual FixTaskNodeObject detect_run_instructions() = 0;
  virtual FixTaskNodeObject generate_docker_compose_from_docs() = 0;
  virtual FixTaskNodeObject scaffold_app_and_docker() = 0;

  virtual FixTaskNodeObject fix_pr_comments() = 0;
  virtual FixTaskNodeObject reconcile_pr_replies_against_drift() = 0;
  virtual FixTaskNodeObject collect_reply_comments() = 0;
};

}  // namespace rirorer::workflow::node_action
