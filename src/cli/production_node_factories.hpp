#pragma once
// The node factories of a task run in production: each family's default
// factory (in the family's folder) over the run's collaborators, and the
// default route questions. What each family makes, and which collaborators
// each node requires, is said by its default factory; a missing one is a
// core::InvalidValueError while the graphs are assembled, naming the node
// and the collaborator. The code-validation strategy picks the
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
    const workflow::task_setup::TaskCollaborators& collaborators);

}  // namespace rirorer::cli
