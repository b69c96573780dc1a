#pragma once
// The graph-workflow engine: a graph of nodes over one state record
// (support/graph/state.hpp), built with StateGraph and run as an immutable
// CompiledGraph.
//
//   graph::StateGraph<AgentState> g;
//   g.add_node("plan", plan_node);                        // shared_ptr<Node<AgentState>>
//   g.add_node("review", [](const AgentState& s) { ... return AgentState{...}; });
//   g.add_node("setup", setup_graph);                     // a compiled graph of the same state
//   g.add_edge(graph::START, "setup");
//   g.add_edge("setup", "plan");
//   g.add_conditional_edges("plan", route_after_plan, graph::PathMap{{"again", "plan"}, {"done", "review"}});
//   g.add_edge("review", graph::END);
//   auto compiled = g.compile();
//   AgentState final_state = compiled->invoke(initial, graph::RunConfig{.thread_id = "1"});
//
// Execution is sequential: each step runs one node, merges the node's update
// into the state with the keys' combining rules, then follows the node's one
// outgoing edge (a router's label for a conditional edge, looked up in the
// path map when there is one; without one the label is the next node's name).
// The run ends on END. Cycles are normal; the run's recursion_limit bounds
// the number of node steps.
//
// Nodes and routers see the state by const reference; whatever they throw
// leaves invoke() and stream() unchanged (same object, same type), also from
// inside subgraphs. Nothing is caught or retried by the engine.
//
// A compiled graph holds no run data: one object may run any number of times,
// also on several threads at once (the engine adds no shared mutable state;
// node objects that keep state must guard it themselves).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/core/errors.hpp"
#include "support/graph/state.hpp"
#include "support/graph/topology.hpp"

namespace rirorer::graph {

// A run that needs more node steps than its recursion_limit allows.
class GraphRecursionError : public core::Error {
 public:
  using Error::Error;
  const char* kind() const noexcept override { return "GraphRecursionError"; }
};

struct RunConfig {
  // Most node steps one graph run may take; a subgraph run counts its own.
  int recursion_limit = 1000;
  // Carried to every node; the engine keeps nothing per thread.
  std::string thread_id;
  // Further per-run settings that nodes may read.
  std::map<std::string, std::string> configurable;
};

// A node object. The engine calls invoke with the run's configuration;
// middleware may call it with the state alone.
template <class S>
class Node {
 public:
  virtual ~Node() = default;
  virtual S invoke(const S& state, const RunConfig& config) = 0;
  /// With the default run configuration. A node class re-exposes it with
  /// `using graph::Node<S>::invoke;`.
  S invoke(const S& state) { return invoke(state, RunConfig()); }
};

template <class S>
using Router = std::function<std::string(const S&)>;

// One item of a stream: a node of some graph finished with this update.
//
// `ns` is the path of the graph that ran the node: empty for the graph being
// streamed, {"setup"} for a subgraph added as node "setup", {"setup", "inner"}
// one level deeper. The update is what the node returned (for a subgraph node:
// the subgraph's final state). Every item carries exactly one node, so no item
// is empty: the last item delivered is the last non-empty one.
template <class S>
struct StreamItem {
  std::vector<std::string> ns;
  std::string node;
  S update;
};

template <class S>
using StreamCallback = std::function<void(const StreamItem<S>&)>;

template <GraphState S>
class CompiledGraph;

template <GraphState S>
class StateGraph;

namespace detail {

template <class S>
using NodeFunction = std::function<S(const S&, const RunConfig&)>;

template <class S>
using NodeEntry = std::variant<std::shared_ptr<Node<S>>, NodeFunction<S>, std::shared_ptr<const CompiledGraph<S>>>;

[[noreturn]] void throw_recursion_limit(int limit);
[[noreturn]] void throw_null_node(std::string_view what, std::string_view name);

}  // namespace detail

// A plain callable accepted as a node: S(const S&, const RunConfig&) or S(const S&).
template <class F, class S>
concept NodeCallable = std::is_invocable_r_v<S, F&, const S&, const RunConfig&> || std::is_invocable_r_v<S, F&, const S&>;

template <GraphState S>
class CompiledGraph {
  struct Key {};  // only StateGraph constructs compiled graphs

 public:
  CompiledGraph(Key, detail::Routes routes, std::vector<detail::NodeEntry<S>> nodes, std::vector<Router<S>> routers)
      : routes_(std::move(routes)), nodes_(std::move(nodes)), routers_(std::move(routers)) {}

  // Runs the graph from `input` to END and returns the final state.
  S invoke(const S& input, const RunConfig& config = RunConfig()) const { return run(input, config, nullptr, {}); }

  // Runs like invoke() and calls `on_item` after every node, of this graph
  // and of its subgraphs, before the node's update is merged. An exception
  // from `on_item` ends the run like a node's. Returns the final state.
  S stream(const S& input, const RunConfig& config, const StreamCallback<S>& on_item) const {
    return run(input, config, &on_item, {});
  }

  const std::vector<std::string>& node_names() const { return routes_.topology().nodes(); }
  const std::vector<Edge>& edges() const { return routes_.topology().edges(); }
  const std::vector<ConditionalEdge>& conditional_edges() const { return routes_.topology().conditional_edges(); }

 private:
  friend class StateGraph<S>;

  S run(const S& input, const RunConfig& config, const StreamCallback<S>* sink,
        const std::vector<std::string>& ns) const {
    S state = input;
    int steps = 0;
    for (int current = next(routes_.entry(), state); current != detail::kEnd;
         current = next(routes_.after(current), state)) {
      if (steps >= config.recursion_limit) detail::throw_recursion_limit(config.recursion_limit);
      ++steps;
      const std::string& name = routes_.node_name(current);
      S update = run_node(nodes_[static_cast<std::size_t>(current)], name, state, config, sink, ns);
      if (sink) {
        StreamItem<S> item{ns, name, std::move(update)};
        (*sink)(item);
        merge(state, item.update);
      } else {
        merge(state, update);
      }
    }
    return state;
  }

  S run_node(const detail::NodeEntry<S>& entry, const std::string& name, const S& state, const RunConfig& config,
             const StreamCallback<S>* sink, const std::vector<std::string>& ns) const {
    if (const auto* object = std::get_if<std::shared_ptr<Node<S>>>(&entry)) return (*object)->invoke(state, config);
    if (const auto* function = std::get_if<detail::NodeFunction<S>>(&entry)) return (*function)(state, config);
    const auto& subgraph = std::get<std::shared_ptr<const CompiledGraph<S>>>(entry);
    std::vector<std::string> inner = ns;
    inner.push_back(name);
    return subgraph->run(state, config, sink, inner);
  }

  int next(const detail::Routes::Step& step, const S& state) const {
    if (step.router < 0) return step.next;
    return routes_.resolve(step.router, routers_[static_cast<std::size_t>(step.router)](state));
  }

  detail::Routes routes_;
  std::vector<detail::NodeEntry<S>> nodes_;  // index-aligned with routes_.topology().nodes()
  std::vector<Router<S>> routers_;           // index-aligned with the conditional edges
};

// Builds a graph; compile() checks it and returns the runnable form. Names
// given to add_edge and add_conditional_edges may be added as nodes later.
template <GraphState S>
class StateGraph {
 public:
  // InvalidValueError for an empty, reserved (START, END) or repeated name, or a null node.
  StateGraph& add_node(std::string_view name, std::shared_ptr<Node<S>> node) {
    if (!node) detail::throw_null_node("node object", name);
    return add(name, std::move(node));
  }

  StateGraph& add_node(std::string_view name, std::shared_ptr<const CompiledGraph<S>> subgraph) {
    if (!subgraph) detail::throw_null_node("subgraph", name);
    return add(name, std::move(subgraph));
  }

  template <class F>
    requires NodeCallable<F, S>
  StateGraph& add_node(std::string_view name, F function) {
    if constexpr (std::is_invocable_r_v<S, F&, const S&, const RunConfig&>) {
      return add(name, detail::NodeFunction<S>(std::move(function)));
    } else {
      return add(name, detail::NodeFunction<S>(
                           [function = std::move(function)](const S& state, const RunConfig&) mutable {
                             return function(state);
                           }));
    }
  }

  StateGraph& add_edge(std::string_view from, std::string_view to) {
    topology_.add_edge(from, to);
    return *this;
  }

  // Without a path map the router's label is the next node's name (or END).
  StateGraph& add_conditional_edges(std::string_view from, Router<S> router,
                                    std::optional<PathMap> path_map = std::nullopt) {
    if (!router) detail::throw_null_node("router", from);
    topology_.add_conditional(from, std::move(path_map));
    routers_.push_back(std::move(router));
    return *this;
  }

  // Checks the graph (InvalidValueError naming the node at fault): an edge
  // from START exists; every edge and path map names known nodes; every node
  // has exactly one outgoing edge (plain or conditional); nothing leaves END
  // or leads to START.
  std::shared_ptr<const CompiledGraph<S>> compile() const {
    return std::make_shared<const CompiledGraph<S>>(typename CompiledGraph<S>::Key{}, detail::Routes(topology_),
                                                    nodes_, routers_);
  }

  const std::vector<std::string>& node_names() const { return topology_.nodes(); }
  const std::vector<Edge>& edges() const { return topology_.edges(); }
  const std::vector<ConditionalEdge>& conditional_edges() const { return topology_.conditional_edges(); }

 private:
  StateGraph& add(std::string_view name, detail::NodeEntry<S> entry) {
    topology_.add_node(name);
    nodes_.push_back(std::move(entry));
    return *this;
  }

  detail::Topology topology_;
  std::vector<detail::NodeEntry<S>> nodes_;
  std::vector<Router<S>> routers_;
};

}  // namespace rirorer::graph
