// Placing an optional step between two fixed nodes.
#include "workflow/builder/step_chaining.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/workflow/builder/graph_test_support.hpp"

namespace rirorer::workflow::builder {
namespace {

using Edges = std::vector<graph::Edge>;

// One row holds the arguments for chain_step and the whole graph expected after the call. `nodes`
// starts with "review" in each row, since the test adds that node itself before the call.
struct ChainCase {
  std::string name;
  bool with_step;
  std::optional<std::string> step_id;
  std::string to_node;
  std::vector<std::string> nodes;  // after the call
  Edges edges;                     // after the call
};
// Lets a failing row show its name instead of a dump of the struct's bytes.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class ChainStepTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainStepTest, AddsTheStepOrTheDirectEdge) {
  const ChainCase& c = GetParam();
  graph::StateGraph<FixTaskState> graph;
  // Only "review" is registered. The row that leads to "next" never adds that node, so chain_step
  // has to accept an edge to a node the graph does not hold yet; the graph is not compiled here.
  graph.add_node("review", [](const FixTaskState&) { return FixTaskState{}; });
  std::optional<StepNode<FixTaskState>> step;
  if (c.with_step) step = FixTaskNodeFn([](const FixTaskState&) { return FixTaskState{}; });
  chain_step(graph, {.step = step, .step_id = c.step_id, .from_node = "review", .to_node = c.to_node});
  // Both comparisons are between ordered lists, so the order in which chain_step adds nodes and
  // edges counts too.
  EXPECT_EQ(graph.node_names(), c.nodes);
  EXPECT_EQ(graph.edges(), c.edges);
}

// The first row gives an id without a step: the id must not become a node, and one direct edge,
// review to the end, remains. With a step the direct edge is replaced by two, for example review
// to activate and activate to next.
INSTANTIATE_TEST_SUITE_P(
    Table, ChainStepTest,
    ::testing::Values(
        ChainCase{"NoStepIgnoresTheId", false, "prebuild", graph::END, {"review"}, {{"review", graph::END}}},
        ChainCase{"StepBeforeTheEnd", true, "prebuild", graph::END, {"review", "prebuild"},
                  {{"review", "prebuild"}, {"prebuild", graph::END}}},
        ChainCase{"StepBetweenTwoNodes", true, "activate", "next", {"review", "activate"},
                  {{"review", "activate"}, {"activate", "next"}}}),
    [](const auto& info) { return info.param.name; });

TEST(ChainStep, AStepWithoutAnIdIsRefusedBeforeTheGraphIsTouched) {
  graph::StateGraph<FixTaskState> graph;
  try {
    chain_step(graph, {.step = FixTaskNodeFn([](const FixTaskState&) { return FixTaskState{}; }),
                       .step_id = std::nullopt,
                       .from_node = "review",
                       .to_node = graph::END});
    // Reached only if chain_step returned normally. An exception of another type passes the catch
    // below and fails the test as well.
    FAIL() << "no error";
  } catch (const core::InvalidValueError& error) {
    EXPECT_STREQ(error.what(), "step_id is required when step is provided");
  }
  // An empty graph shows that the id was checked before the first node or edge was added; a later
  // check would leave half a chain behind.
  EXPECT_TRUE(graph.node_names().empty());
  EXPECT_TRUE(graph.edges().empty());
}

TEST(ChainStep, AnEmptyIdIsHandedToTheEngineUnchanged) {
  graph::StateGraph<FixTaskState> graph;
  auto nodes = std::make_shared<rirorer::testing::ScriptedNodeFactories>();
  // The step is a ready node object here, the other form that StepNode takes besides a plain
  // function.
  FixTaskNodeObject step = nodes->make({.method = "step"});
  EXPECT_THROW(chain_step(graph, {.step = FixTaskNodeObject(step), .step_id = "", .from_node = "a", .to_node = "b"}),
               core::InvalidValueError);
}

TEST(ChainStep, TheChainedStepRunsBetweenItsNodes) {
  // Both nodes capture this list by reference, so it has to outlive the run of the graph.
  std::vector<std::string> ran;
  graph::StateGraph<FixTaskState> graph;
  graph.add_node("review", [&](const FixTaskState&) {
    ran.push_back("review");
    return FixTaskState{};
  });
  // chain_step adds edges from "review" onwards only, so the way in from START has to be set by
  // the caller.
  graph.add_edge(graph::START, "review");
  chain_step(graph, {.step = FixTaskNodeFn([&](const FixTaskState&) {
                       ran.push_back("prebuild");
                       return FixTaskState{};
                     }),
                     .step_id = "prebuild",
                     .from_node = "review",
                     .to_node = graph::END});
  graph.compile()->invoke(FixTaskState{});
  EXPECT_EQ(ran, (std::vector<std::string>{"review", "prebuild"}));
}

}  // namespace
}  // namespace rirorer::workflow::builder
