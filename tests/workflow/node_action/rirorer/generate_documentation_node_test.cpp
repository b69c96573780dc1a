// The documentation step: the documentation prompt of the task is the coding
// agent's only input, and the run's changes are the step's update.
#include "workflow/node_action/rirorer/generate_documentation_node.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "workflow/prompts/rirorer_agent_prompt_builder.hpp"

namespace rirorer::workflow::node_action {
namespace {

using rirorer::testing::LogCapture;
using Lines = std::vector<rirorer::testing::LoggedLine>;

constexpr const char* kGenerateDocumentationLogger = "rirorer.workflow.node_action.rirorer.generate_documentation_node";

// A state holding just a task with an id, which is enough for the documentation prompt to be
// built.
FixTaskState task_state() {
  auto task = std::make_shared<data::RirorerTask>();
  task->id = "task-1";
  FixTaskState state;
  state.rirorer_task = task;
  return state;
}

TEST(GenerateDocumentation, RunsTheAgentOnTheDocumentationPromptAloneAndReturnsItsChanges) {
  auto agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  agent->result.terminated_early = true;  // a key the task state does not hold
  const FixTaskState state = task_state();
  LogCapture log(kGenerateDocumentationLogger);

  const FixTaskState update = GenerateDocumentationNode(agent).invoke(state);

  ASSERT_EQ(agent->calls.size(), 1u);
  // Two dereferences are needed: the state field is optional, and its value is a pointer to the
  // task.
  EXPECT_EQ(agent->calls[0].prompt, prompts::build_documentation_prompt(**state.rirorer_task));
  EXPECT_EQ(agent->calls[0].prompt.name, "PELVERIN_DOCUMENTATION_PROMPT");
  // Compared with a default-constructed run, so the test follows the default strategy if it
  // changes and still proves the node does not override it.
  const RirorerAgentRun defaults;
  EXPECT_EQ(agent->calls[0].run.modify_files_strategy, defaults.modify_files_strategy);
  EXPECT_EQ(agent->calls[0].run.pr_committed_files, std::nullopt);
  EXPECT_FALSE(agent->calls[0].run.pelverin_changes_allowed);
  // Comparing whole states shows that the changes are passed on and that nothing else from the
  // agent's result leaks into the update.
  FixTaskState expected;
  expected.ai_result_changes = agent->result.ai_result_changes;
  EXPECT_EQ(update, expected);
  EXPECT_EQ(log.logged_lines(), (Lines{{logging::DEBUG_UI, "Generating documentation for projects"},
                                       {logging::DEBUG_UI, "Successfully generated documentation for projects"}}));
}

TEST(GenerateDocumentation, AMissingTaskFailsBeforeAnyCall) {
  auto agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  // Two ways to lack a task: the field was never set, or it is set but holds a null pointer.
  // Checking only for presence would let the second one through to a null dereference.
  FixTaskState null_task;
  null_task.rirorer_task = state::RirorerTaskPtr();
  for (const FixTaskState& state : {FixTaskState{}, null_task}) {
    try {
      GenerateDocumentationNode(agent).invoke(state);
      // FAIL leaves the test at once, so a missing error in the first state ends the check before
      // the second.
      FAIL() << "no error";
    } catch (const core::InvalidValueError& error) {
      EXPECT_STREQ(error.what(), "rirorer_task is required in state for documentation generation");
    }
  }
  EXPECT_TRUE(agent->calls.empty());
}

// The agent's error reaches the caller unhandled; the node does not turn it into an empty update.
TEST(GenerateDocumentation, AFailedAgentRunLeavesTheNodeWithoutTheSuccessLine) {
  auto agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  agent->failure = "agent crashed";
  LogCapture log(kGenerateDocumentationLogger);
  EXPECT_THROW(GenerateDocumentationNode(agent).invoke(task_state()), core::Error);
  // The start line is the whole log, so the success line is written only after the agent has
  // returned.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Generating documentation for projects"});
}

}  // namespace
}  // namespace rirorer::workflow::node_action
