#pragma once
// The node factories of a task run in production: each family's default
// factory (in the family's folder) over the run's collaborators, and the
// default route questions. A node whose part this worker does not have yet
// is a PlaceholderNode that refuses the task with its name when the graph
// reaches it; what each family makes, and when it stays a placeholder, is
// said by its default factory. The code-validation strategy picks the
// code-validation steps (code_validation_workflow_steps: under DEV_CONTAINER
// the dev-container activation and the pre-build validation over the
// collaborators' dev-container manager, which must be there, as must the
// projects manager; under STATIC_ANALYSIS neither); the collaborators'
// test-authoring guidance goes into the debug-and-plan and implement prompts.
#include "workflow/builder/node_factories.hpp"
#include "workflow/code_validation_strategy.hpp"
#include "workflow/task_setup/workflow_builder.hpp"

namespace rirorer::cli {

workflow::builder::NodeFactories production_node_factories(
    workflow::CodeValidationStrategy code_validation_strategy,
    const workflow::task_setup::TaskCollaborators& collaborators = {});

}  // namespace rirorer::cli
