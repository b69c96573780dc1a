#pragma once
// The whole state of a run as it grows: the starting state, then the state
// after each step of the graph (a subgraph added as a node is one step),
// each merged by the keys' own rules exactly as the run merges it. Kept
// beside the engine rather than in it, since graph.hpp is read by every node.
#include <functional>

#include "support/graph/graph.hpp"

namespace rirorer::graph {

template <GraphState S>
using ValuesCallback = std::function<void(const S&)>;

// Runs `graph` like invoke() and returns the final state. An exception from
// `on_state` ends the run like a node's.
template <GraphState S>
S stream_values(const CompiledGraph<S>& graph, const S& input, const RunConfig& config,
                const ValuesCallback<S>& on_state) {
  S state = input;
  on_state(state);
  return graph.stream(input, config, [&](const StreamItem<S>& item) {
    if (!item.ns.empty()) return;  // a step inside a subgraph
    merge(state, item.update);
    on_state(state);
  });
}

}  // namespace rirorer::graph
