// The coding-agent seam: the mock's two roads and the state update of a run.
#include "workflow/rirorer_agent.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"

namespace rirorer::workflow {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using state::RirorerAgentModifyFileStrategy;

// Compared as a whole line, so this text and the mock's wording have to change together.
constexpr const char* SIMULATING = "[MOCK] Simulating code generation - no actual AI calls made";

data::Prompt prompt(std::string name) { return data::Prompt{.name = std::move(name), .content = "do it"}; }

// Every row that stays on the mock road ends here. The subtype must be absent, not an empty
// string, and the change set is compared as one value, so a stray reviewed file or another text
// fails as well.
void expect_fixed_result(const RirorerAgentResult& result) {
  EXPECT_THAT(result.messages, IsEmpty());
  EXPECT_EQ(result.ai_result_changes,
            state::AiResultChanges("", "[MOCK] No changes generated - mock mode enabled", {}));
  EXPECT_EQ(result.result_subtype, std::nullopt);
  EXPECT_FALSE(result.terminated_early);
}

// One combination of real agent and callback, with the road it must lead to. callback_calls
// separates a callback that was asked and said no (1) from one that was never consulted (0); the
// result alone looks the same for both.
struct MockRoadCase {
  const char* name;
  bool with_real_agent;
  std::optional<bool> callback_answer;  // no callback when absent
  bool delegates;
  int callback_calls;
};

class MockAgentRoads : public ::testing::TestWithParam<MockRoadCase> {};

TEST_P(MockAgentRoads, MocksOrDelegatesWithOneLogLine) {
  const MockRoadCase& road = GetParam();
  // Built in every row, even when the mock is not given it, so that the mock road can check that
  // the agent was left alone.
  auto real = std::make_shared<testing::FakeRirorerAgent>();
  std::vector<std::string> asked;
  std::optional<ShouldUseRealCallback> callback;
  if (road.callback_answer) {
    // The answer is copied into the callback, while the names go to asked by reference; asked is
    // declared before the mock and so outlives it.
    callback = [&asked, answer = *road.callback_answer](const std::string& name) {
      asked.push_back(name);
      return answer;
    };
  }
  MockRirorerAgent mock(road.with_real_agent ? real : nullptr, callback);
  testing::LogCapture log("rirorer.workflow.rirorer_agent");

  const RirorerAgentResult result = mock.execute(prompt("IMPLEMENT_PROMPT"));

  // A callback without a real agent behind it gives 0 here: there is nothing to delegate to, so
  // its answer true is never requested.
  EXPECT_EQ(static_cast<int>(asked.size()), road.callback_calls);
  if (road.delegates) {
    EXPECT_EQ(result.ai_result_changes.ai_response, "real answer");
    ASSERT_EQ(real->calls.size(), 1u);
    // ElementsAre wants this one line and no other, so a delegating run that also logged the
    // simulation line would fail.
    EXPECT_THAT(log.logged_lines(),
                ElementsAre(testing::LoggedLine{logging::DEBUG_UI,
                                                "[MOCK] should_use_real('IMPLEMENT_PROMPT') -> True — delegating "
                                                "to real ClaudeCode agent"}));
  } else {
    expect_fixed_result(result);
    EXPECT_THAT(real->calls, IsEmpty());
    EXPECT_THAT(log.logged_lines(), ElementsAre(testing::LoggedLine{logging::DEBUG_UI, SIMULATING}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MockAgentRoads,
    ::testing::Values(MockRoadCase{"NoArguments", false, std::nullopt, false, 0},
                      MockRoadCase{"RealAgentWithoutCallback", true, std::nullopt, false, 0},
                      MockRoadCase{"CallbackWithoutRealAgentIsNeverAsked", false, true, false, 0},
                      MockRoadCase{"CallbackAnswersFalse", true, false, false, 1},
                      MockRoadCase{"CallbackAnswersTrue", true, true, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Two runs through one mock: the first sets all three options, the second passes none. The fake
// records both, which shows that given values pass through unchanged and do not stick for the next
// call.
TEST(MockRirorerAgent, HandsTheCallersArgumentsOrTheirDefaultsToTheRealAgent) {
  auto real = std::make_shared<testing::FakeRirorerAgent>();
  MockRirorerAgent mock(real, ShouldUseRealCallback([](const std::string&) { return true; }));

  mock.execute(prompt("A"), {.modify_files_strategy = RirorerAgentModifyFileStrategy::MODIFY_ONLY_LOCAL_GIT_CHANGES,
                             .pr_committed_files = std::vector<std::string>{"src/a.py"},
                             .pelverin_changes_allowed = true});
  mock.execute(prompt("B"));

  ASSERT_EQ(real->calls.size(), 2u);
  EXPECT_EQ(real->calls[0].prompt, prompt("A"));
  EXPECT_EQ(real->calls[0].run.modify_files_strategy, RirorerAgentModifyFileStrategy::MODIFY_ONLY_LOCAL_GIT_CHANGES);
  EXPECT_EQ(real->calls[0].run.pr_committed_files, std::vector<std::string>{"src/a.py"});
  EXPECT_TRUE(real->calls[0].run.pelverin_changes_allowed);
  // From here on the defaults are checked. The list of committed files is absent, which is not the
  // same as a list that is present and empty.
  EXPECT_EQ(real->calls[1].run.modify_files_strategy, RirorerAgentModifyFileStrategy::MODIFY_ALL_FILES);
  EXPECT_EQ(real->calls[1].run.pr_committed_files, std::nullopt);
  EXPECT_FALSE(real->calls[1].run.pelverin_changes_allowed);
}

TEST(MockRirorerAgent, FailuresOfTheRealAgentReachTheCallerUnlogged) {
  auto real = std::make_shared<testing::FakeRirorerAgent>();
  // With this text set the fake throws from its run. The mock must let the error through and not
  // fall back to its fixed result.
  real->failure = "agent crashed";
  MockRirorerAgent mock(real, ShouldUseRealCallback([](const std::string&) { return true; }));
  testing::LogCapture log("rirorer.workflow.rirorer_agent");

  EXPECT_THROW(mock.execute(prompt("A")), core::Error);
  EXPECT_EQ(log.logged_lines().size(), 1u);  // the delegation line only
}

// Guards against a fixed result kept in one place and handed out twice. Both results are taken
// before the first is altered, so a shared list would show the additions in the second.
TEST(MockRirorerAgent, TwoFixedResultsShareNoList) {
  MockRirorerAgent mock;
  RirorerAgentResult first = mock.execute(prompt("A"));
  const RirorerAgentResult second = mock.execute(prompt("A"));

  // A null pointer is enough, as the check looks at the length of the list and not at a message.
  first.messages.push_back(nullptr);
  first.ai_result_changes.reviewed_files.push_back("x.py");

  EXPECT_THAT(second.messages, IsEmpty());
  EXPECT_THAT(second.ai_result_changes.reviewed_files, IsEmpty());
}

// The keys are listed in the order in which the update must name them, since the test compares
// whole vectors.
struct UpdateCase {
  const char* name;
  std::optional<std::string> result_subtype;
  bool terminated_early;
  std::vector<std::string> keys;
};

class StateUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(StateUpdate, HoldsTheOptionalKeysOnlyWhenSet) {
  const UpdateCase& c = GetParam();
  // The message pointer is null: the conversion has to carry it along, not look into it.
  const auto message = std::shared_ptr<const model::Message>();
  const RirorerAgentResult result{.messages = {message},
                                  .ai_result_changes = state::AiResultChanges("d", "r", {"f"}),
                                  .result_subtype = c.result_subtype,
                                  .terminated_early = c.terminated_early};

  const RirorerAgentStateUpdate update = result.to_state_update();

  EXPECT_EQ(update.keys(), c.keys);
  EXPECT_EQ(update.messages, result.messages);
  EXPECT_EQ(update.ai_result_changes, result.ai_result_changes);
  EXPECT_EQ(update.result_subtype, c.result_subtype);
  // False is turned into an absent value, not into a stored false. The row Plain expects nullopt
  // here, TerminatedEarly expects true.
  EXPECT_EQ(update.terminated_early, c.terminated_early ? std::optional<bool>(true) : std::nullopt);
}

// The two optional keys follow different rules. An empty subtype counts as set and brings its key,
// whereas terminated_early brings its key only when it is true.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateUpdate,
    ::testing::Values(UpdateCase{"Plain", std::nullopt, false, {"messages", "ai_result_changes"}},
                      UpdateCase{"EmptySubtypeIsPresent", "", false, {"messages", "ai_result_changes", "result_subtype"}},
                      UpdateCase{"TerminatedEarly", std::nullopt, true, {"messages", "ai_result_changes", "terminated_early"}},
                      UpdateCase{"Both", "error_max_turns", true,
                                 {"messages", "ai_result_changes", "result_subtype", "terminated_early"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StateUpdate, OfTheMockResultHasExactlyTheTwoKeys) {
  const RirorerAgentStateUpdate update = MockRirorerAgent().execute(prompt("A")).to_state_update();
  EXPECT_THAT(update.keys(), ElementsAre("messages", "ai_result_changes"));
  EXPECT_THAT(update.messages, IsEmpty());
}

}  // namespace
}  // namespace rirorer::workflow
