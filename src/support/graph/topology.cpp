#include "support/graph/topology.hpp"

#include <algorithm>
#include <utility>

#include "support/core/errors.hpp"

namespace rirorer::graph::detail {

namespace {

using core::InvalidValueError;

std::string in_quotes(std::string_view name) { return "'" + std::string(name) + "'"; }

// Execution is sequential: START and every node need exactly one way on.
// `outgoing` holds a description of each node's outgoing edges, START's last.
void check_one_successor_each(const std::vector<std::string>& nodes,
                              const std::vector<std::vector<std::string>>& outgoing) {
  auto check_successors = [](const std::string& node, const std::vector<std::string>& out) {
    if (out.size() > 1) {
      std::string list;
      for (const auto& item : out) list += (list.empty() ? "" : ", ") + item;
      throw InvalidValueError(node + " has more than one outgoing edge (" + list +
                              "); execution is sequential, so each node has exactly one successor");
    }
  };
  if (outgoing.back().empty())
    throw InvalidValueError("The graph has no entry point: add an edge from START to the first node");
  check_successors("START", outgoing.back());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (outgoing[i].empty())
      throw InvalidValueError("Node " + in_quotes(nodes[i]) + " has no outgoing edge: add an edge to the next node or to END");
    check_successors("Node " + in_quotes(nodes[i]), outgoing[i]);
  }
}

}  // namespace

void Topology::add_node(std::string_view name) {
  if (name.empty()) throw InvalidValueError("A node name must not be empty");
  if (name == START || name == END) throw InvalidValueError("Node name " + in_quotes(name) + " is reserved");
  if (std::find(nodes_.begin(), nodes_.end(), name) != nodes_.end())
    throw InvalidValueError("Node " + in_quotes(name) + " is already in the graph");
  nodes_.emplace_back(name);
}

void Topology::add_edge(std::string_view from, std::string_view to) { edges_.push_back({std::string(from), std::string(to)}); }

std::size_t Topology::add_conditional(std::string_view from, std::optional<PathMap> path_map) {
  conditionals_.push_back({std::string(from), std::move(path_map)});
  return conditionals_.size() - 1;
}

Routes::Routes(Topology topology) : topology_(std::move(topology)) {
  const auto& nodes = topology_.nodes();
  auto check_source = [&](const std::string& from, const std::string& what) {
    if (from == END) throw InvalidValueError(what + " cannot start at END");
    if (from != START && index_of(from) < 0) throw InvalidValueError(what + " starts at unknown node " + in_quotes(from));
  };
  // Target index, or kEnd; `what` describes the edge for the message.
  auto target = [&](const std::string& to, const std::string& what) {
    if (to == END) return kEnd;
    if (to == START) throw InvalidValueError(what + " cannot lead to START");
    int index = index_of(to);
    if (index < 0) throw InvalidValueError(what + " leads to unknown node " + in_quotes(to));
    return index;
  };

  // Successor of each node, and of START at the end.
  std::vector<std::vector<std::string>> outgoing(nodes.size() + 1);
  auto source_slot = [&](const std::string& from) -> std::vector<std::string>& {
    return from == START ? outgoing.back() : outgoing[static_cast<std::size_t>(index_of(from))];
  };
  steps_.resize(nodes.size());
  auto step_of = [&](const std::string& from) -> Step& {
    return from == START ? entry_ : steps_[static_cast<std::size_t>(index_of(from))];
  };

  for (const auto& edge : topology_.edges()) {
    std::string what = "Edge " + in_quotes(edge.from) + " -> " + in_quotes(edge.to);
    check_source(edge.from, what);
    step_of(edge.from).next = target(edge.to, what);
    source_slot(edge.from).push_back("an edge to " + in_quotes(edge.to));
  }
  const auto& conditionals = topology_.conditional_edges();
  for (std::size_t i = 0; i < conditionals.size(); ++i) {
    const auto& edge = conditionals[i];
    std::string what = "The conditional edge from " + in_quotes(edge.from);
    check_source(edge.from, what);
    std::optional<std::map<std::string, int, std::less<>>> resolved;
    if (edge.path_map) {
      resolved.emplace();
      for (const auto& [label, to] : *edge.path_map)
        resolved->emplace(label, target(to, what + " (label " + in_quotes(label) + ")"));
    }
    resolved_maps_.push_back(std::move(resolved));
    step_of(edge.from).router = static_cast<int>(i);
    source_slot(edge.from).push_back("a conditional edge");
  }

  check_one_successor_each(nodes, outgoing);
}

int Routes::index_of(std::string_view name) const {
  const auto& nodes = topology_.nodes();
  auto it = std::find(nodes.begin(), nodes.end(), name);
  return it == nodes.end() ? -2 : static_cast<int>(it - nodes.begin());
}

int Routes::resolve(int router, std::string_view label) const {
  const auto& edge = topology_.conditional_edges()[static_cast<std::size_t>(router)];
  const auto& resolved = resolved_maps_[static_cast<std::size_t>(router)];
  std::string what = "The router after " + in_quotes(edge.from) + " returned " + in_quotes(label);
  if (resolved) {
    auto it = resolved->find(label);
    if (it == resolved->end()) {
      std::string labels;
      for (const auto& [known, _] : *resolved) labels += (labels.empty() ? "" : ", ") + in_quotes(known);
      throw InvalidValueError(what + ", which its path map does not hold (labels: " + labels + ")");
    }
    return it->second;
  }
  if (label == END) return kEnd;
  int index = index_of(label);
  if (index < 0) throw InvalidValueError(what + ", which names no node of the graph");
  return index;
}

}  // namespace rirorer::graph::detail
