// The agent's code-changing steps: which prompt each builds and how it lets
// the agent run, with a scripted agent and the installed prompt templates.
#include "workflow/node_action/agent/agent_steps.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/graph/state.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/path_manager.hpp"
#include "workflow/prompts/test_authoring_guidance.hpp"
#include "workflow/prompts/test_authoring_prompts.hpp"

namespace rirorer::workflow::node_action {
namespace {

using rirorer::testing::FakeRirorerAgent;
using state::RirorerAgentModifyFileStrategy;
using Files = std::optional<std::vector<std::string>>;

struct Steps {
  rirorer::testing::TempDir work;
  std::shared_ptr<const PathManager> path_manager = std::make_shared<const PathManager>(work.str(), "");
  std::shared_ptr<FakeRirorerAgent> agent = std::make_shared<FakeRirorerAgent>();
  std::shared_ptr<const prompts::TestAuthoringPrompts> authoring =
      std::make_shared<const prompts::TestAuthoringPrompts>(prompts::MANUAL_TEST_AUTHORING);
};

struct StepCase {
  std::string name;
  std::function<FixTaskNodeObject(Steps&)> make;
  std::optional<bool> state_flag;  // the state's pelverin_changes_allowed; none: absent
  std::string prompt_name;
  RirorerAgentModifyFileStrategy strategy;
  Files pr_files;
  bool pelverin_changes_allowed;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class AgentSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(AgentSteps, RunTheAgentOnceWithTheirPromptAndOptions) {
  const StepCase& c = GetParam();
  Steps s;
  FixTaskState state;
  state.rirorer_context =
      std::make_shared<const state::RirorerContext>(0, "The cart total is wrong", std::vector<data::AffectedTestCase>{},
                                                    std::vector<data::Error>{}, "", data::RepoDict<std::string>{});
  state.pelverin_changes_allowed = c.state_flag;

  const FixTaskState update = c.make(s)->invoke(state);

  ASSERT_EQ(s.agent->calls.size(), 1u);
  const auto& call = s.agent->calls[0];
  EXPECT_EQ(call.prompt.name, c.prompt_name);
  EXPECT_EQ(call.run.modify_files_strategy, c.strategy);
  EXPECT_EQ(call.run.pr_committed_files, c.pr_files);
  EXPECT_EQ(call.run.pelverin_changes_allowed, c.pelverin_changes_allowed);
  EXPECT_EQ(graph::keys_present(update), std::vector<std::string>{"ai_result_changes"});
  EXPECT_EQ(update.ai_result_changes, s.agent->result.ai_result_changes);
}

const Files kPrFiles = std::vector<std::string>{"/w/app/a.ts"};

INSTANTIATE_TEST_SUITE_P(
    Steps, AgentSteps,
    ::testing::Values(
        StepCase{"implement", [](Steps& s) { return implement_step(s.agent, s.authoring, s.path_manager); }, true,
                 "IMPLEMENT_PROMPT", RirorerAgentModifyFileStrategy::MODIFY_ALL_FILES, std::nullopt, true},
        StepCase{"self_review_without_the_flag", [](Steps& s) { return self_review_step(s.agent, s.path_manager); },
                 std::nullopt, "RIRORER_SELF_REVIEW_PROMPT", RirorerAgentModifyFileStrategy::MODIFY_ONLY_LOCAL_GIT_CHANGES,
                 std::nullopt, false},
        StepCase{"self_review_with_pr_files",
                 [](Steps& s) {
                   return self_review_with_pr_files_step(s.agent, s.path_manager,
                                                         [](const FixTaskState&) { return kPrFiles; });
                 },
                 true, "RIRORER_SELF_REVIEW_PROMPT", RirorerAgentModifyFileStrategy::MODIFY_ONLY_LOCAL_GIT_CHANGES,
                 kPrFiles, true},
        StepCase{"direct_request_falls_back_without_a_request", [](Steps& s) { return direct_request_step(s.agent); },
                 false, "RIRORER_AGENT_PROMPT", RirorerAgentModifyFileStrategy::MODIFY_ALL_FILES, std::nullopt, false},
        StepCase{"verify_prior_iteration_work", [](Steps& s) { return verify_prior_iteration_work_step(s.agent); },
                 true, "VERIFY_PRIOR_ITERATION_WORK_PROMPT", RirorerAgentModifyFileStrategy::MODIFY_ALL_FILES,
                 std::nullopt, true},
        StepCase{"fix_start_app_errors", [](Steps& s) { return fix_errors_node(s.agent, s.path_manager); }, true,
                 "START_APP_FIX_PROMPT", RirorerAgentModifyFileStrategy::MODIFY_ONLY_LOCAL_GIT_CHANGES, std::nullopt,
                 true},
        StepCase{"review_of_the_start_up_fix_never_opens_the_agent_folder",
                 [](Steps& s) { return review_changes_node(s.agent, s.path_manager); }, true,
                 "RIRORER_SELF_REVIEW_PROMPT", RirorerAgentModifyFileStrategy::MODIFY_ONLY_LOCAL_GIT_CHANGES,
                 std::nullopt, false}),
    [](const auto& info) { return info.param.name; });

TEST(AgentSteps, TheImplementStepNeedsTheContext) {
  Steps s;
  EXPECT_THROW(implement_step(s.agent, s.authoring, s.path_manager)->invoke(FixTaskState{}), core::KeyError);
  EXPECT_TRUE(s.agent->calls.empty());
}

}  // namespace
}  // namespace rirorer::workflow::node_action
