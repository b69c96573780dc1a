#include "workflow/node_action/devcontainer/activate_devcontainer_node.hpp"

#include <memory>
#include <ostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/core/errors.hpp"
#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::workflow::node_action {
namespace {

constexpr const char* kActivationLine = "Activating devcontainer manager from workflow node";

struct ActivationCase {
  std::string name;
  int invocations;
  bool activation_fails;
  std::vector<std::string> calls;
  std::vector<std::string> lines;
};
void PrintTo(const ActivationCase& c, std::ostream* os) { *os << c.name; }

class ActivationTest : public ::testing::TestWithParam<ActivationCase> {};

TEST_P(ActivationTest, ActivatesOnEveryInvokeAndLetsItsErrorPass) {
  const ActivationCase& c = GetParam();
  auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
  if (c.activation_fails)
    manager->on_activate = [] {
      throw core::RuntimeError("devcontainer CLI is not available. Install with: npm install -g @devcontainers/cli");
    };
  DevContainerActivationNode node(manager);
  rirorer::testing::LogCapture log("rirorer", logging::TRACE);
  for (int i = 0; i < c.invocations; ++i) {
    if (c.activation_fails) {
      try {
        node.invoke(FixTaskState{});
        ADD_FAILURE() << "no error";
      } catch (const core::RuntimeError& error) {
        EXPECT_STREQ(error.what(),
                     "devcontainer CLI is not available. Install with: npm install -g @devcontainers/cli");
      }
    } else {
      EXPECT_EQ(node.invoke(FixTaskState{}), FixTaskState{}) << "no update";
    }
  }
  EXPECT_EQ(manager->calls(), c.calls);
  EXPECT_EQ(log.messages(), c.lines);
  EXPECT_EQ(node.manager(), manager);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ActivationTest,
    ::testing::Values(ActivationCase{"once_with_an_empty_state", 1, false, {"activate"}, {kActivationLine}},
                      ActivationCase{"twice_activates_twice", 2, false, {"activate", "activate"}, {kActivationLine, kActivationLine}},
                      ActivationCase{"a_failed_activation_raises_unchanged", 1, true, {"activate"}, {kActivationLine}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::node_action
