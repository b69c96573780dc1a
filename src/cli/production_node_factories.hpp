#pragma once
// The node factories of a task run in production. Each family's factory
// receives what its nodes need once, here; a node whose part this worker
// does not have yet is a PlaceholderNode that refuses the task with its
// name when the graph reaches it. The code-validation strategy decides which
// optional steps exist (DEV_CONTAINER: the dev-container activation and the
// pre-build validation; STATIC_ANALYSIS: neither). The route questions about
// new commits on a repository's target and the runner's start errors are
// answered through the task's customer projects manager, the drift records
// of the review-comment fixes through the run's PathManager, and the
// code-changing steps are wrapped in the phase-diff recorder over the
// projects' repositories and work directory; without what a question needs
// (no workspace) it raises SystemFailureException naming the service, and
// the wrapped steps are refused. The agent's families (coding, pull request,
// documentation) hold the run's collaborators, the coding agent among them,
// for their nodes. The repository nodes, the git-bisect nodes, the context
// nodes (collection with the collectors the graph names, conflict
// detection), the planning nodes (related commits, debug and plan, plan
// validation and its archive), the agent's code-changing steps and the
// review-comment nodes are the real ones; without a projects manager (no
// workspace) they stay placeholders, those that run the agent also without
// a coding agent, and the context, step and review-comment nodes also
// without the run's PathManager. The debug-and-plan and implement prompts
// carry the test-authoring guidance of the strategy (DEV_CONTAINER: the
// dev-container one; otherwise the manual one).
#include "workflow/builder/node_factories.hpp"
#include "workflow/code_validation_strategy.hpp"
#include "workflow/task_setup/workflow_builder.hpp"

namespace rirorer::cli {

workflow::builder::NodeFactories production_node_factories(
    workflow::CodeValidationStrategy code_validation_strategy,
    const workflow::task_setup::TaskCollaborators& collaborators = {});

}  // namespace rirorer::cli
