/*
 * Supplies task graphs with nodes that can be wired and compiled but throw when run. The class and
 * graph-node names of a request travel into a PlaceholderNode, whose invoke puts them into a
 * SystemFailureException; the service questions throw the same type directly. Building a graph
 * therefore succeeds, and the refusal comes only when such a node is reached. The stored strategy
 * decides nothing but whether the two optional steps exist.
 */
#include "workflow/builder/node_provider.hpp"

#include <utility>

#include "workflow/middleware/execution_exceptions.hpp"

namespace rirorer::workflow::builder {
namespace {

// Being [[noreturn]], it lets the bool and vector methods below end in this call without a return
// statement.
[[noreturn]] void service_not_available(const std::string& service) {
  throw middleware::SystemFailureException(NODE_NOT_AVAILABLE_TITLE, service + " is not available in this worker version");
}

}  // namespace

PlaceholderNode::PlaceholderNode(std::string node_class, std::string graph_node)
    : node_class_(std::move(node_class)), graph_node_(std::move(graph_node)) {}

std::string PlaceholderNode::reason() const {
  return "Node '" + graph_node_ + "' (" + node_class_ + ") is not available in this worker version";
}

FixTaskState PlaceholderNode::invoke(const FixTaskState&, const graph::RunConfig&) {
  throw middleware::SystemFailureException(NODE_NOT_AVAILABLE_TITLE, reason());
}

FixTaskGraph placeholder_graph(const std::string& node_class, const std::string& graph_node) {
  graph::StateGraph<FixTaskState> graph;
  graph.add_node(graph_node, FixTaskNodeObject(std::make_shared<PlaceholderNode>(node_class, graph_node)));
  graph.add_edge(graph::START, graph_node);
  graph.add_edge(graph_node, graph::END);
  return graph.compile();
}

ProductionNodeProvider::ProductionNodeProvider(CodeValidationStrategy code_validation_strategy)
    : code_validation_strategy_(code_validation_strategy) {}

FixTaskNodeObject ProductionNodeProvider::node(const NodeRequest& request) {
  // Only the two names are kept; the flags, retry keys, collectors and config of the request are
  // dropped.
  return std::make_shared<PlaceholderNode>(request.node_class, request.graph_node);
}

FixTaskNodeFn ProductionNodeProvider::record_phase_diff(FixTaskNodeObject inner, const std::string& phase,
                                                        const std::string&) {
  // The refusal names the graph node the recorder serves when the step tells it.
  const auto* step = dynamic_cast<const PlaceholderNode*>(inner.get());
  // With an inner PlaceholderNode for "start_app" the message names "start_app"; for another type
  // or a null pointer the cast gives null and `phase` is used. `inner` is neither kept nor run.
  auto recorder = std::make_shared<PlaceholderNode>("wrap_with_phase_diff_recorder", step ? step->graph_node() : phase);
  return [recorder](const FixTaskState& state) { return recorder->invoke(state); };
}

FixTaskNodeObject ProductionNodeProvider::post_branch_setup_node() {
  // Null means "no such step", so callers must test the result before wiring it.
  if (code_validation_strategy_ != CodeValidationStrategy::DEV_CONTAINER) return nullptr;
  return std::make_shared<PlaceholderNode>("DevContainerActivationNode", "post_branch_setup");
}

FixTaskNodeObject ProductionNodeProvider::prebuild_validation_node() {
  if (code_validation_strategy_ != CodeValidationStrategy::DEV_CONTAINER) return nullptr;
  return std::make_shared<PlaceholderNode>("PrebuildValidationNode", "run_prebuild_validation");
}

bool ProductionNodeProvider::has_new_commits_on_target(const std::string&) {
  service_not_available("RepoManager.has_new_commits_on_target");
}

bool ProductionNodeProvider::has_start_errors() { service_not_available("CustomerProjectsManager.has_start_errors"); }

std::vector<core::Json> ProductionNodeProvider::read_fix_pr_comments_drift_records(int) {
  // Throwing keeps an unanswered question distinct from an empty list, which would read as no
  // drift.
  service_not_available("read_fix_pr_comments_drift_records");
}

}  // namespace rirorer::workflow::builder
