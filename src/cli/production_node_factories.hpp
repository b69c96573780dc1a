#pragma once
// The node factories of a task run in production. Each family's factory
// receives what its nodes need once, here; a node whose part this worker
// does not have yet is a PlaceholderNode that refuses the task with its
// name when the graph reaches it. The code-validation strategy decides which
// optional steps exist (DEV_CONTAINER: the dev-container activation and the
// pre-build validation; STATIC_ANALYSIS: neither). The route questions about
// new commits on a repository's target and the runner's start errors are
// answered through the task's customer projects manager; without one (no
// workspace), and for the drift records, they raise SystemFailureException
// naming the service. The repository nodes and the git-bisect nodes are the
// real ones; without a projects manager (no workspace) they stay
// placeholders, and the rebase onto main also without a coding agent.
#include <memory>

#include "workflow/builder/node_factories.hpp"
#include "workflow/code_validation_strategy.hpp"
#include "workflow/task_setup/workflow_builder.hpp"

namespace rirorer::workflow::customer_project_manager {
class CustomerProjectsManager;
}  // namespace rirorer::workflow::customer_project_manager

namespace rirorer::cli {

workflow::builder::NodeFactories production_node_factories(
    workflow::CodeValidationStrategy code_validation_strategy,
    std::shared_ptr<workflow::customer_project_manager::CustomerProjectsManager> customer_projects_manager = nullptr,
    const workflow::task_setup::NodeCollaborators& collaborators = {});

}  // namespace rirorer::cli
