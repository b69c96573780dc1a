// The production provider: every node this worker does not have yet is a
// placeholder that ends the run with a clear refusal reason.
#include "workflow/builder/node_provider.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "graph_test_support.hpp"
#include "workflow/builder/fix_task_workflow_builder.hpp"
#include "workflow/builder/rirorer/rirorer_workflow_builder.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "testing/services/quorvelta/phase_middleware_fakes.hpp"

namespace rirorer::workflow::builder {
namespace {

using middleware::SystemFailureException;
using Names = std::vector<std::string>;

// Calls the placeholder directly, with no graph or middleware around it, so the title and reason
// checked here come from the node alone. The reason puts the graph node name in quotes and the
// node class in parentheses, the reverse of the constructor's argument order.
TEST(PlaceholderNode, EndsTheRunWithASystemFailureNamingTheNode) {
  PlaceholderNode node("StartAppNode", "start_app");
  try {
    node.invoke(FixTaskState{});
    // Reached only if invoke returns normally; without it, a placeholder that silently did nothing
    // would pass.
    FAIL() << "no exception";
  } catch (const SystemFailureException& failure) {
    EXPECT_EQ(failure.title(), "Node Not Available");
    EXPECT_EQ(failure.reason(), "Node 'start_app' (StartAppNode) is not available in this worker version");
  }
}

TEST(ProductionNodeProvider, GivesPlaceholdersAndTheStrategysOptionalSteps) {
  ProductionNodeProvider dev(CodeValidationStrategy::DEV_CONTAINER);
  auto node = std::dynamic_pointer_cast<PlaceholderNode>(dev.node({.node_class = "CloneRepositoryNode", .graph_node = "clone_repository"}));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->node_class(), "CloneRepositoryNode");
  auto activation = std::dynamic_pointer_cast<PlaceholderNode>(dev.post_branch_setup_node());
  ASSERT_TRUE(activation);
  EXPECT_EQ(activation->node_class(), "DevContainerActivationNode");
  // Both temporary pointers live until the comparison ends, so the second node cannot reuse the
  // first one's address, and unequal pointers really mean two objects.
  EXPECT_NE(dev.post_branch_setup_node(), dev.post_branch_setup_node()) << "a new node on every call";
  ASSERT_TRUE(std::dynamic_pointer_cast<PlaceholderNode>(dev.prebuild_validation_node()));
  try {
    auto self_review = dev.node({.node_class = "self_review_step", .graph_node = "run_code_gen_self_review"});
    // Wrapping and running both sit inside the try, so the refusal may come from either step. The
    // expected reason keeps the inner node's graph name but shows wrap_with_phase_diff_recorder
    // instead of self_review_step, which proves that the recorder refuses before the inner node
    // does.
    dev.record_phase_diff(self_review, "self_review", "self_review")(FixTaskState{});
    FAIL() << "no exception";
  } catch (const SystemFailureException& failure) {
    EXPECT_EQ(failure.reason(),
              "Node 'run_code_gen_self_review' (wrap_with_phase_diff_recorder) is not available in this worker version");
  }
  // These queries must throw rather than answer false or an empty list, since a caller would take
  // such an answer as a real result and route on it.
  EXPECT_THROW(dev.has_new_commits_on_target("shop"), SystemFailureException);
  EXPECT_THROW(dev.has_start_errors(), SystemFailureException);
  EXPECT_THROW(dev.read_fix_pr_comments_drift_records(0), SystemFailureException);

  ProductionNodeProvider static_analysis(CodeValidationStrategy::STATIC_ANALYSIS);
  // A null pointer is how a provider says the optional step does not exist, as opposed to a
  // placeholder, which exists and refuses when run.
  EXPECT_FALSE(static_analysis.post_branch_setup_node());
  EXPECT_FALSE(static_analysis.prebuild_validation_node());
}

// The graphs of a task as the production wiring makes them today.
FixTaskGraph production_graph(CodeValidationStrategy strategy, const FixTaskMiddlewareFunc& middleware,
                              std::shared_ptr<NodeProvider>* provider = nullptr) {
  auto nodes = std::make_shared<ProductionNodeProvider>(strategy);
  // Optional out-parameter: a caller that passes an address shares ownership of the provider, and
  // the default null skips this.
  if (provider) *provider = nodes;
  // Fetched once and handed to both builders below, so they share one node object; under
  // STATIC_ANALYSIS it is null.
  FixTaskNodeObject prebuild = nodes->prebuild_validation_node();
  RirorerWorkflows workflows{
      build_rirorer_workflow_graph_baseline_mode(nodes, middleware, prebuild),
      build_fix_start_app_errors_workflow_graph(nodes, middleware, prebuild)};
  FixTaskWorkflowGraphBuilder builder(nodes, workflows,
                                      placeholder_graph("build_git_create_pull_request_workflow", "create_pull_request"),
                                      middleware);
  return builder.build_workflow();
}

// Runs the whole graph against a recording API. The node's exception must reach the caller with
// its title and reason unchanged, while the phase middleware still reports the failure.
TEST(ProductionGraph, IsRefusedAtItsFirstNodeThroughBothWrappers) {
  auto api = std::make_shared<middleware::testing::RecordingApi>();
  FixTaskGraph graph = production_graph(CodeValidationStrategy::STATIC_ANALYSIS,
                                        middleware::bind_phase_update_middleware(api).for_state<FixTaskState>());
  FixTaskState state;
  state.rirorer_task = testing::make_task(data::RirorerTaskType::FIX);
  try {
    graph->invoke(state);
    FAIL() << "no exception";
  } catch (const SystemFailureException& failure) {
    EXPECT_EQ(failure.title(), "Node Not Available");
    EXPECT_EQ(failure.reason(), "Node 'init_repos_state' (InitReposStateNode) is not available in this worker version");
  }
  std::vector<std::string> created;
  std::vector<std::string> statuses;
  for (const auto& call : api->calls()) {
    if (call.op == "create_phase") created.push_back(call.name);
    // A missing status becomes an empty string, so it stays in the list and breaks the comparison
    // below instead of vanishing.
    if (call.op == "update_phase") statuses.push_back(call.status.value_or(""));
  }
  // Comparing whole lists also fixes the counts: one phase created and one update, so no later
  // node was started.
  EXPECT_EQ(created, Names{"Initialize Repos State"});
  EXPECT_EQ(statuses, Names{"FAILURE"});
}

TEST(ProductionGraph, TheStrategyShapesTheSetupAndTheRirorerGraph) {
  // Declared before the build because func() returns a closure that holds a pointer to this
  // recorder. Wraps are recorded while the graph is built, so nothing needs to be invoked here.
  testing::RecordingMiddleware dev_mw;
  std::shared_ptr<NodeProvider> nodes;
  production_graph(CodeValidationStrategy::DEV_CONTAINER, dev_mw.func(), &nodes);
  Names dev_phases;
  for (const auto& wrap : dev_mw.wraps) dev_phases.push_back(wrap.phase);
  EXPECT_EQ(std::count(dev_phases.begin(), dev_phases.end(), "Activate DevContainer"), 1);
  // The total covers the whole build: the prebuild node goes to two builders, and 2 wraps are
  // expected, against 1 for the activation step.
  EXPECT_EQ(std::count(dev_phases.begin(), dev_phases.end(), "Pre-Build Validation"), 2);

  testing::RecordingMiddleware static_mw;
  production_graph(CodeValidationStrategy::STATIC_ANALYSIS, static_mw.func());
  for (const auto& wrap : static_mw.wraps) {
    EXPECT_NE(wrap.phase, "Activate DevContainer");
    EXPECT_NE(wrap.phase, "Pre-Build Validation");
  }
}

}  // namespace
}  // namespace rirorer::workflow::builder
