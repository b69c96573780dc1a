#pragma once
// The phase middleware as the fix-task graph builders receive it: given a
// phase name and a node, the node wrapped so that its run is a phase on the
// platform.
#include "workflow/fix_task_graph.hpp"
#include "workflow/middleware/phase_update_middleware.hpp"

namespace rirorer::workflow::builder {

using FixTaskMiddlewareFunc = middleware::PhaseUpdateMiddlewareFunc<FixTaskState>;

}  // namespace rirorer::workflow::builder
