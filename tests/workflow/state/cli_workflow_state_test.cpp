// The declared state of the application start and stop nodes: a graph
// state whose keys come in declaration order.
#include "workflow/state/cli_workflow_state.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/graph/graph.hpp"
#include "testing/workflow/state/graph_state_testing.hpp"

namespace rirorer::workflow::state {
namespace {

static_assert(graph::GraphState<CliWorkflowState>);

TEST(CliWorkflowState, KeysInDeclarationOrder) {
  EXPECT_THAT(rirorer::testing::declared_keys<CliWorkflowState>(),
              ::testing::ElementsAre("project_info", "improve_mode", "app_runner_manager", "test_cases",
                                     "developer_mode", "developer_feature_prompt"));
}

}  // namespace
}  // namespace rirorer::workflow::state
