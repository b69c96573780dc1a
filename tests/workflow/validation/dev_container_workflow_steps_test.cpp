/*
 * Checks which workflow nodes two validation variants add: the static one returns null for both
 * steps, the dev container one returns an activation node and a prebuild validation node that
 * share its container manager. The tests cast the returned pointers to the concrete node types and
 * compare the pointers the nodes hold, so sharing and newness are judged by identity.
 */
#include "workflow/validation/dev_container_workflow_steps.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/node_action/devcontainer/activate_devcontainer_node.hpp"
#include "workflow/node_action/devcontainer/prebuild_validation_node.hpp"
#include "workflow/validation/static_analysis_workflow_steps.hpp"

namespace rirorer::workflow::node_action {
namespace {

using customer_project_manager::CustomerProjectsManager;

// A manager with a work directory and no projects. Every call makes a separate object, so a test
// can tell by address which one a node holds.
std::shared_ptr<const CustomerProjectsManager> projects_in(const std::string& workdir) {
  return std::make_shared<CustomerProjectsManager>(workdir, std::vector<customer_project_manager::CustomerProjectPtr>{},
                                                   nullptr);
}

// The cast gives null both for no node and for a node of another type, so the result must be
// asserted before use.
std::shared_ptr<PrebuildValidationNode> validation_node(CodeValidationWorkflowSteps& steps, RirorerAgentPtr agent,
                                                        std::shared_ptr<const CustomerProjectsManager> projects) {
  return std::dynamic_pointer_cast<PrebuildValidationNode>(steps.prebuild_validation_node(agent, projects));
}

TEST(StaticAnalysisWorkflowSteps, AddNeitherStepWhateverTheArguments) {
  StaticAnalysisWorkflowSteps steps;
  EXPECT_FALSE(steps.post_branch_setup_node());
  EXPECT_FALSE(steps.prebuild_validation_node(nullptr, nullptr));
  // Real arguments are tried as well as nulls, since a step made only when an agent is present
  // would slip past the line above.
  EXPECT_FALSE(steps.prebuild_validation_node(std::make_shared<::rirorer::testing::FakeRirorerAgent>(), projects_in("/w")));
}

TEST(DevContainerWorkflowSteps, EveryActivationIsANewNodeOverTheOneManager) {
  auto manager = std::make_shared<::rirorer::testing::FakeDevContainerManager>();
  DevContainerWorkflowSteps steps(manager, "/work");
  const auto first = std::dynamic_pointer_cast<DevContainerActivationNode>(steps.post_branch_setup_node());
  const auto second = std::dynamic_pointer_cast<DevContainerActivationNode>(steps.post_branch_setup_node());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->manager(), manager);
  EXPECT_EQ(second->manager(), manager);
  EXPECT_TRUE(manager->calls().empty()) << "making the nodes starts nothing";
}

// The projects manager of the validation node: the call's, else the one
// the steps were built with, else none; chosen anew on every call.
TEST(DevContainerWorkflowSteps, TheValidationNodeTakesTheCallsProjectsManagerElseTheStepsOwn) {
  auto manager = std::make_shared<::rirorer::testing::FakeDevContainerManager>();
  auto agent = std::make_shared<::rirorer::testing::FakeRirorerAgent>();
  const auto a = projects_in("/a");
  const auto b = projects_in("/b");
  struct Case {
    const char* name;
    std::shared_ptr<const CustomerProjectsManager> built_with;
    std::vector<std::shared_ptr<const CustomerProjectsManager>> passed;  // one call each
    // Runs parallel to passed: held[i] is what the node of call i must hold, so both lists need
    // the same length.
    std::vector<std::shared_ptr<const CustomerProjectsManager>> held;
  };
  // In the last case the steps are built with a: call 0 passes b and its node holds b, call 1
  // passes null and its node holds a. Had call 0 stored b in the steps, call 1 would give b.
  const std::vector<Case> cases = {
      {"neither", nullptr, {nullptr}, {nullptr}},
      {"only the call's", nullptr, {b, nullptr}, {b, nullptr}},
      {"the call's over the steps' own, which stays", a, {b, nullptr}, {b, a}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevContainerWorkflowSteps steps(manager, "/work", c.built_with);
    // Keeps the last node alive while the next is made, so its address cannot be reused and the
    // inequality below stays meaningful. It starts null, which the first node, asserted non-null,
    // differs from.
    std::shared_ptr<PrebuildValidationNode> previous;
    for (std::size_t call = 0; call < c.passed.size(); ++call) {
      const auto node = validation_node(steps, agent, c.passed[call]);
      ASSERT_TRUE(node);
      EXPECT_NE(node, previous) << "a new node on every call";
      EXPECT_EQ(node->rirorer_agent(), agent);
      EXPECT_EQ(node->manager(), manager);
      EXPECT_EQ(node->workdir(), "/work");
      EXPECT_EQ(node->customer_projects_manager(), c.held[call]) << "call " << call;
      previous = node;
    }
  }
}

// The validation node works with the workflow's coding agent: a call
// without one is a wiring error while the graphs are assembled.
TEST(DevContainerWorkflowSteps, AValidationNodeWithoutTheCodingAgentIsRefused) {
  DevContainerWorkflowSteps steps(std::make_shared<::rirorer::testing::FakeDevContainerManager>(), "/work");
  try {
    steps.prebuild_validation_node(nullptr, projects_in("/work"));
    // Without this a call that returned normally would pass, as the check sits in the handler.
    ADD_FAILURE() << "no exception";
  } catch (const core::InvalidValueError& error) {
    EXPECT_STREQ(error.what(), "PrebuildValidationNode needs the coding agent");
  }
}

}  // namespace
}  // namespace rirorer::workflow::node_action
