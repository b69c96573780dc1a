// A node this worker does not have yet ends the run with a clear refusal
// reason, named for the graph node the builder put it in.
#include "workflow/node_action/placeholder_node.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/node_action/serves_graph_node.hpp"

namespace rirorer::workflow::node_action {
namespace {

using middleware::SystemFailureException;

// Invokes the node on an empty state and returns the failure's reason, so that a caller can
// compare the whole sentence. An exception of another type is not caught here and fails the test
// through gtest itself.
std::string refusal_of(graph::Node<FixTaskState>& node) {
  try {
    node.invoke(FixTaskState{});
  } catch (const SystemFailureException& failure) {
    EXPECT_EQ(failure.title(), "Node Not Available");
    return std::string(failure.reason());
  }
  // FAIL() would not compile here, as it returns without a value from a function that must give a
  // string.
  ADD_FAILURE() << "no exception";
  return "";
}

TEST(PlaceholderNode, EndsTheRunWithASystemFailureNamingTheNode) {
  PlaceholderNode node("StartAppNode", "start_app");
  EXPECT_EQ(refusal_of(node), "Node 'start_app' (StartAppNode) is not available in this worker version");
}

TEST(PlaceholderNode, IsNamedByTheGraphNodeItServes) {
  // Built with the class name alone: the quoted 'test_app' in the refusal can then come only from
  // serving().
  FixTaskNodeObject node = serving(std::make_shared<PlaceholderNode>("StartAppNode"), "test_app");
  EXPECT_EQ(refusal_of(*node), "Node 'test_app' (StartAppNode) is not available in this worker version");
  // A null action gives an empty node object, not one that refuses when invoked.
  EXPECT_FALSE(serving(nullptr, "test_app"));
}

TEST(PlaceholderGraph, IsOneRefusingNode) {
  try {
    placeholder_graph("GitCreatePullRequestWorkflow", "create_pull_request")->invoke(FixTaskState{});
    FAIL() << "no exception";
  } catch (const SystemFailureException& failure) {
    EXPECT_EQ(failure.reason(),
              "Node 'create_pull_request' (GitCreatePullRequestWorkflow) is not available in this worker version");
  }
}

}  // namespace
}  // namespace rirorer::workflow::node_action
