#pragma once
// The node factories of a task run in production: each family's default
// factory (in the family's folder) over the run's collaborators, and the
// default route questions. What each family makes, and which collaborators
// each node requires, is said by its default factory; a missing one is a
// core::InvalidValueError while the graphs are assembled, naming the node
// and the collaborator. The collaborators' test-authoring guidance goes into
// the debug-and-plan and implement prompts. The code-validation road's own
// steps are not made here: the task's code-validation set-up carries them.
#include "workflow/builder/node_factories.hpp"
#include "workflow/task_setup/workflow_builder.hpp"

namespace rirorer::cli {

workflow::builder::NodeFactories production_node_factories(const workflow::task_setup::TaskCollaborators& collaborators);

}  // namespace rirorer::cli
