#pragma once
// Placing an optional step between two fixed nodes of a graph under
// construction. Steps that exist only under one code-validation strategy
// (the dev-container activation after the branch set-up, the pre-build
// validation at the end of the rirorer graphs) go through here, so a
// graph's shape follows the strategy without branches in its builder.
//
//   chain_step(graph, {.step = prebuild, .step_id = "run_prebuild_validation",
//                      .from_node = "run_code_gen_self_review", .to_node = graph::END});
//
// Without a step: the edge from_node -> to_node. With one: the node step_id
// and the edges from_node -> step_id -> to_node.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "support/core/errors.hpp"
#include "support/graph/graph.hpp"

namespace rirorer::workflow::builder {

// Any node the graph engine accepts: a node object, a callable or a compiled graph.
template <graph::GraphState S>
using StepNode =
    std::variant<std::shared_ptr<graph::Node<S>>, std::function<S(const S&)>, std::shared_ptr<const graph::CompiledGraph<S>>>;

// The arguments of chain_step, given by name.
template <graph::GraphState S>
struct ChainStep {
  std::optional<StepNode<S>> step;     // absent: join from_node and to_node directly
  std::optional<std::string> step_id;  // the step's node name; required with a step (may be empty text)
  std::string from_node;
  std::string to_node;  // a node name or graph::END
};

// Errors of the engine (a name used twice, a null node) are not caught.
// A step without an id is an InvalidValueError saying step_id is required,
// raised before the graph is touched.
template <graph::GraphState S>
void chain_step(graph::StateGraph<S>& graph, ChainStep<S> args) {
  if (!args.step) {
    graph.add_edge(args.from_node, args.to_node);
    return;
  }
  if (!args.step_id) throw core::InvalidValueError("step_id is required when step is provided");
  std::visit([&](auto& node) { graph.add_node(*args.step_id, std::move(node)); }, *args.step);
  graph.add_edge(args.from_node, *args.step_id);
  graph.add_edge(*args.step_id, args.to_node);
}

}  // namespace rirorer::workflow::builder
