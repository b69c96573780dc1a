#pragma once
// The shape of a graph without its state type: node names, plain edges and
// conditional edges with their path maps. Everything that can be checked or
// resolved on names alone lives here, compiled once, not in the templates.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::graph {

// The two fixed points of every graph. A router may return END.
inline constexpr char START[] = "__start__";
inline constexpr char END[] = "__end__";

// Router label -> node name (or END).
using PathMap = std::map<std::string, std::string>;

struct Edge {
  std::string from;
  std::string to;
  bool operator==(const Edge&) const = default;
};

struct ConditionalEdge {
  std::string from;
  std::optional<PathMap> path_map;  // absent: the label names the next node
  bool operator==(const ConditionalEdge&) const = default;
};

namespace detail {

// Names and edges as a graph builder adds them. Edges may name nodes that
// are added later; validate() checks the whole shape.
class Topology {
 public:
  // InvalidValueError for an empty, reserved (START, END) or repeated name.
  void add_node(std::string_view name);
  void add_edge(std::string_view from, std::string_view to);
  // Returns the index of the conditional edge (the order of adding).
  std::size_t add_conditional(std::string_view from, std::optional<PathMap> path_map);

  const std::vector<std::string>& nodes() const { return nodes_; }
  const std::vector<Edge>& edges() const { return edges_; }
  const std::vector<ConditionalEdge>& conditional_edges() const { return conditionals_; }

 private:
  std::vector<std::string> nodes_;
  std::vector<Edge> edges_;
  std::vector<ConditionalEdge> conditionals_;
};

inline constexpr int kEnd = -1;

// A validated topology with names resolved to node indexes.
class Routes {
 public:
  // What follows a node (or START): a fixed next node, or the router of a
  // conditional edge whose label is resolved at run time.
  struct Step {
    int next = kEnd;  // node index or kEnd; used when router < 0
    int router = -1;  // index of the conditional edge
  };

  // Validates the topology; InvalidValueError naming the node at fault.
  explicit Routes(Topology topology);

  const Step& entry() const { return entry_; }
  const Step& after(int node) const { return steps_[static_cast<std::size_t>(node)]; }
  const std::string& node_name(int node) const { return topology_.nodes()[static_cast<std::size_t>(node)]; }
  // The node (or kEnd) that router `router`'s label leads to; InvalidValueError
  // for a label that its path map lacks or, without a path map, that names no node.
  int resolve(int router, std::string_view label) const;
  const Topology& topology() const { return topology_; }

 private:
  int index_of(std::string_view name) const;  // -2 when unknown

  Topology topology_;
  Step entry_;
  std::vector<Step> steps_;
  std::vector<std::optional<std::map<std::string, int, std::less<>>>> resolved_maps_;
};

}  // namespace detail
}  // namespace rirorer::graph
