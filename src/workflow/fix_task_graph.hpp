#pragma once
// The names every part of a task's run uses for the fix-task graph: its
// state, the compiled graph, its nodes and what a run of it ends with.
//
// Every task graph (top-level, setup, rirorer, pull-request) runs over the
// fix-task state with the rollback counters, so the graphs nest as they are.
#include <functional>
#include <memory>

#include "support/graph/graph.hpp"
#include "workflow/state/run_test_cases_state.hpp"

namespace rirorer::workflow {

using FixTaskState = state::RunTestCasesState;
using FixTaskGraph = std::shared_ptr<const graph::CompiledGraph<FixTaskState>>;
// A node object, as the node factories build them.
using FixTaskNodeObject = std::shared_ptr<graph::Node<FixTaskState>>;
// A node as a callable: a node object inside its wrappers.
using FixTaskNodeFn = std::function<FixTaskState(const FixTaskState&)>;
// What a run of the fix-task graph ends with: its last streamed item (the
// node that finished last, its update and the path of the graph that ran it).
using TaskFinalState = graph::StreamItem<FixTaskState>;

}  // namespace rirorer::workflow
