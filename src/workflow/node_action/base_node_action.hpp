#pragma once
// The contract of every working step of the task graphs: a node object gets
// the current graph state and returns the state updates it makes.
//
// A node keeps its collaborators (services, settings, the names of the keys
// it works on) as members set by its own constructor; it gets the state only
// through invoke(). It may return
//   1. only the keys it changes (the common form),
//   2. the input state itself, when it changes nothing,
//   3. a full copy of the state with its changes merged in
//      (merge_fix_issue_state).
// On a fix-task state the three have the same effect on the graph; forms 2
// and 3 also carry an earlier critical failure into the node's result, which
// the phase middleware reads. On records with appending message lists a
// node returns only its new messages.
//
// The engine runs a node with its run configuration; the middleware layers
// that hold a node call invoke(state) alone. A derived class that overrides
// invoke re-exposes that one-argument form with `using`, so that both calls
// work on it too.
#include "support/graph/graph.hpp"

namespace rirorer::workflow::node_action {

// Abstract: a class that does not provide invoke cannot be constructed.
template <graph::GraphState S>
class BaseNodeAction : public graph::Node<S> {
 public:
  using graph::Node<S>::invoke;
  S invoke(const S& state, const graph::RunConfig& config) override = 0;
};

}  // namespace rirorer::workflow::node_action
