#pragma once
// The node factories of a task run in production. Each family's factory
// receives what its nodes need once, here; a node whose part this worker
// does not have yet is a PlaceholderNode that refuses the task with its
// name when the graph reaches it. The code-validation strategy decides which
// optional steps exist (DEV_CONTAINER: the dev-container activation and the
// pre-build validation; STATIC_ANALYSIS: neither). The route questions raise
// SystemFailureException naming the service: they are only asked after
// nodes that are placeholders.
#include "workflow/builder/node_factories.hpp"
#include "workflow/code_validation_strategy.hpp"

namespace rirorer::cli {

workflow::builder::NodeFactories production_node_factories(workflow::CodeValidationStrategy code_validation_strategy);

}  // namespace rirorer::cli
