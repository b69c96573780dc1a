// Which coding agent a task gets from the run's factory.
#include "workflow/builder/agent/agent_workflow_resolver.hpp"
#include "workflow/node_action/agent/changes_generator/claude_code_changes_generator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/fakes/services/quorvelta/api/fake_quorvelta_api_service.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "workflow/middleware/execution_exceptions.hpp"

namespace rirorer::workflow::builder {
namespace {

using ::testing::IsEmpty;

// Records what each real agent is built from, and hands out fakes.
struct RealAgentBuilds {
  // Both lists grow by one per build, so args[i] holds what agents[i] was built from.
  std::vector<ChangesGeneratorArgs> args;
  std::vector<std::shared_ptr<testing::FakeRirorerAgent>> agents;

  // The returned function keeps a pointer to this object, which therefore has to outlive any
  // factory that holds the function. The tests declare the record before the factory for that
  // reason.
  ChangesGeneratorBuilder builder() {
    return [this](const ChangesGeneratorArgs& given) -> RirorerAgentPtr {
      args.push_back(given);
      agents.push_back(std::make_shared<testing::FakeRirorerAgent>());
      return agents.back();
    };
  }
};

// The platform service is a real object here, not null, so a test can tell whether a factory
// passed it on or removed it.
ChangesGeneratorArgs task_args(std::optional<std::string> model_type) {
  return ChangesGeneratorArgs{
      .customer_projects_manager = nullptr,
      .agent_tools_provider = nullptr,
      .quorvelta_api_service = std::make_shared<testing::FakeQuorveltaApiService>(),
      .model_type = std::move(model_type),
  };
}

data::Prompt prompt(std::string name) { return data::Prompt{.name = std::move(name), .content = "c"}; }

// The names matter only in mock mode: with the flag off, both an empty and a filled list give the
// default factory.
TEST(BuildAgentWorkflowFactory, WithoutMockAgentIsTheDefaultWhateverThePromptNames) {
  for (const std::vector<std::string>& names : {std::vector<std::string>{}, std::vector<std::string>{"IMPLEMENT_PROMPT"}}) {
    auto factory = build_agent_workflow_factory(false, names);
    EXPECT_NE(dynamic_cast<DefaultAgentWorkflowFactory*>(factory.get()), nullptr);
  }
}

TEST(BuildAgentWorkflowFactory, MockWithoutNamesHasNoCallback) {
  auto factory = build_agent_workflow_factory(true);
  auto* mock = dynamic_cast<MockAgentWorkflowFactory*>(factory.get());
  ASSERT_NE(mock, nullptr);
  // With no names there is no callback at all, rather than one that always answers no.
  EXPECT_FALSE(mock->has_should_use_real());
}

// real is the answer expected when the callback is asked about prompt_name.
struct CallbackCase {
  const char* name;
  std::string prompt_name;
  bool real;
};

class RealPromptNames : public ::testing::TestWithParam<CallbackCase> {};

TEST_P(RealPromptNames, AreMatchedExactly) {
  // The repeated name does no harm, since the callback only asks whether a name is present.
  std::vector<std::string> names{"IMPLEMENT_PROMPT", "IMPLEMENT_PROMPT"};
  auto factory = build_agent_workflow_factory(true, names);
  names.push_back("LATER_PROMPT");  // later changes of the caller's list do not count
  auto* mock = dynamic_cast<MockAgentWorkflowFactory*>(factory.get());
  ASSERT_NE(mock, nullptr);
  EXPECT_EQ(mock->should_use_real(GetParam().prompt_name), GetParam().real);
}

INSTANTIATE_TEST_SUITE_P(Cases, RealPromptNames,
                         ::testing::Values(CallbackCase{"Named", "IMPLEMENT_PROMPT", true},
                                           CallbackCase{"LowerCase", "implement_prompt", false},
                                           CallbackCase{"Empty", "", false},
                                           CallbackCase{"Other", "REVIEW_PROMPT", false},
                                           CallbackCase{"AddedAfterwards", "LATER_PROMPT", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StrategyCase {
  const char* name;
  AgentWorkFlowStrategy strategy;
  std::string message;
};

class DefaultFactoryStrategies : public ::testing::TestWithParam<StrategyCase> {};

// A refused strategy throws with a message that names it, and the empty record afterwards shows
// that the refusal comes before any agent is built.
TEST_P(DefaultFactoryStrategies, RefuseAllButClaudeCode) {
  RealAgentBuilds builds;
  DefaultAgentWorkflowFactory factory(builds.builder());
  try {
    factory.create(GetParam().strategy, task_args("OPUS"));
    // Reached only if create returns normally; without it a factory that accepted the strategy
    // would pass the message check unnoticed.
    FAIL() << "no failure";
  } catch (const core::InvalidValueError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
  EXPECT_THAT(builds.args, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultFactoryStrategies,
    ::testing::Values(
        StrategyCase{"Mock", AgentWorkFlowStrategy::MOCK,
                     "Unsupported agent strategy: AgentWorkFlowStrategy.MOCK. Only USING_CLAUDE_CODE is supported."},
        StrategyCase{"Regular", AgentWorkFlowStrategy::REGULAR,
                     "Unsupported agent strategy: AgentWorkFlowStrategy.REGULAR. Only USING_CLAUDE_CODE is supported."},
        StrategyCase{"UsingMcp", AgentWorkFlowStrategy::USING_MCP,
                     "Unsupported agent strategy: AgentWorkFlowStrategy.USING_MCP. Only USING_CLAUDE_CODE is "
                     "supported."}),
    [](const auto& info) { return std::string(info.param.name); });

// The default factory changes nothing on the way to the builder. The second call has neither
// service nor model, and both arrive empty instead of being filled in or taken over from the first
// call.
TEST(DefaultAgentWorkflowFactory, BuildsANewRealAgentPerCallWithTheArgumentsAsGiven) {
  RealAgentBuilds builds;
  DefaultAgentWorkflowFactory factory(builds.builder());
  const ChangesGeneratorArgs with = task_args("SONNET");
  ChangesGeneratorArgs without = task_args(std::nullopt);
  without.quorvelta_api_service = nullptr;

  const RirorerAgentPtr first = factory.create(AgentWorkFlowStrategy::USING_CLAUDE_CODE, with);
  const RirorerAgentPtr second = factory.create(AgentWorkFlowStrategy::USING_CLAUDE_CODE, without);

  // Compares the pointers, so a cached agent handed out twice would fail here.
  EXPECT_NE(first, second);
  ASSERT_EQ(builds.args.size(), 2u);
  EXPECT_EQ(builds.args[0].quorvelta_api_service, with.quorvelta_api_service);
  EXPECT_EQ(builds.args[0].model_type, "SONNET");
  EXPECT_EQ(builds.args[1].quorvelta_api_service, nullptr);
  EXPECT_EQ(builds.args[1].model_type, std::nullopt);  // never the agent's own default
}

// REGULAR, which the default factory refuses, is accepted here, because the mock factory does not
// choose by strategy. With no callback it never calls the builder, and the agent answers each
// prompt with a fixed text.
TEST(MockAgentWorkflowFactory, WithoutCallbackBuildsNoRealAgentForAnyStrategy) {
  RealAgentBuilds builds;
  MockAgentWorkflowFactory factory(std::nullopt, builds.builder());
  for (AgentWorkFlowStrategy strategy : {AgentWorkFlowStrategy::REGULAR, AgentWorkFlowStrategy::USING_CLAUDE_CODE}) {
    auto agent = std::dynamic_pointer_cast<MockRirorerAgent>(factory.create(strategy, task_args("OPUS")));
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->real_agent(), nullptr);
    EXPECT_EQ(agent->execute(prompt("IMPLEMENT_PROMPT")).ai_result_changes.ai_response,
              "[MOCK] No changes generated - mock mode enabled");
  }
  EXPECT_THAT(builds.args, IsEmpty());
}

// The callback decides per prompt, not per agent: one mock agent sends REAL to the agent it wraps
// and answers MOCKED itself.
TEST(MockAgentWorkflowFactory, WithCallbackHandsTheNamedPromptsToARealAgentWithoutPlatformClient) {
  RealAgentBuilds builds;
  MockAgentWorkflowFactory factory(ShouldUseRealCallback([](const std::string& name) { return name == "REAL"; }),
                                   builds.builder());

  const RirorerAgentPtr first = factory.create(AgentWorkFlowStrategy::REGULAR, task_args(std::nullopt));
  const RirorerAgentPtr second = factory.create(AgentWorkFlowStrategy::USING_CLAUDE_CODE, task_args("HAIKU"));
  first->execute(prompt("REAL"));
  first->execute(prompt("MOCKED"));

  EXPECT_NE(first, second);
  // The second agent is never executed, yet its build is recorded, so the real agent is built in
  // create and not on first use.
  ASSERT_EQ(builds.args.size(), 2u);
  // task_args supplied a service, so the null shows that the mock factory takes it out before
  // building. The model type is passed on as given, including when it is absent.
  EXPECT_EQ(builds.args[0].quorvelta_api_service, nullptr);
  EXPECT_EQ(builds.args[0].model_type, std::nullopt);
  EXPECT_EQ(builds.args[1].model_type, "HAIKU");
  // Two prompts were executed, but only the one named REAL reached the wrapped agent.
  ASSERT_EQ(builds.agents[0]->calls.size(), 1u);
  EXPECT_EQ(builds.agents[0]->calls[0].prompt.name, "REAL");
}

// The factory gets no builder here, so this goes through the default one and checks the concrete
// type it produces. The agent is only constructed, never executed, and its modification count
// starts at 0.
TEST(BuildChangesGenerator, GivesTheCodingAgentOfThisHost) {
  const RirorerAgentPtr agent =
      DefaultAgentWorkflowFactory().create(AgentWorkFlowStrategy::USING_CLAUDE_CODE, task_args("OPUS"));
  const auto generator = std::dynamic_pointer_cast<node_action::ClaudeCodeChangesGenerator>(agent);
  ASSERT_TRUE(generator);
  EXPECT_EQ(generator->readonly_modification_count(), 0);
}

}  // namespace
}  // namespace rirorer::workflow::builder
