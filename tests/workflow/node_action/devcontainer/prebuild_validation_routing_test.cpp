// How the pre-build validation node classifies a failed step and routes its fix.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/node_action/devcontainer/detail/prebuild_validation_node_detail.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ::testing::ElementsAre;
using data::FailureClass;
using rirorer::testing::LogCapture;

// Follows a failed step through the node's detail functions without running the node: reading a
// class from an agent's reply, deciding whether the class needs an agent turn at all, choosing the
// step to rerun from, and picking the fix prompt. Expectations sit in tables, and SCOPED_TRACE
// puts the case at hand into a failure message. The last test joins the pieces: a fake agent
// supplies the reply, while the captured log, the noted strategies and the agent's calls show what
// the classifier did with it.
constexpr const char* kRoutingLogger = "rirorer.workflow.node_action.devcontainer.prebuild_validation_node";

TEST(PrebuildValidationVerdict, TheLastMarkerNamingAClassWins) {
  struct Case {
    const char* name;
    std::string reply;
    std::optional<FailureClass> expected;
  };
  // Last means the last marker with a known word: flaky is no class, so the recipe_error before it
  // stands. Matching stops where the class name ends, so timeout2 still gives TIMEOUT and a
  // closing full stop does no harm. A back-tick or quote in front of the name does spoil the
  // match.
  const Case cases[] = {
      {"last of two", "FAILURE_CLASSIFICATION: code_error\n...\nFAILURE_CLASSIFICATION: preexisting",
       FailureClass::PREEXISTING},
      {"later unknown word does not hide", "FAILURE_CLASSIFICATION: recipe_error\nFAILURE_CLASSIFICATION: flaky",
       FailureClass::RECIPE_ERROR},
      {"any letter case", "failure_classification: ENV_BLOCKED", FailureClass::ENV_BLOCKED},
      {"line break after the colon", "FAILURE_CLASSIFICATION:\n  timeout", FailureClass::TIMEOUT},
      {"no blank after the colon", "FAILURE_CLASSIFICATION:code_error.", FailureClass::CODE_ERROR},
      {"digit right after the class", "FAILURE_CLASSIFICATION: timeout2", FailureClass::TIMEOUT},
      {"back-ticks", "FAILURE_CLASSIFICATION: `code_error`", std::nullopt},
      {"quotes", "FAILURE_CLASSIFICATION: \"code_error\"", std::nullopt},
      {"hyphen instead of underscore", "FAILURE_CLASSIFICATION: code-error", std::nullopt},
      {"no marker", "It is a code error.", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // nullopt means that the reply named no class. The "No idea." case in the last test shows
    // where that leads: the provisional class is kept.
    EXPECT_EQ(detail::_parse_failure_classification(c.reply), c.expected);
  }
}

TEST(PrebuildValidationRouting, RerunAnchorAndCertainty) {
  struct Case {
    FailureClass failure_class;
    std::string step;
    std::string anchor;
  };
  // For CODE_ERROR and PREEXISTING a failed lint or ci_test goes back to test, so sources edited
  // for the linter are tested again. RECIPE_ERROR and TIMEOUT repeat just the failed step: lint
  // gives lint.
  const Case anchors[] = {
      {FailureClass::CODE_ERROR, "build", "build"},     {FailureClass::CODE_ERROR, "test", "test"},
      {FailureClass::CODE_ERROR, "lint", "test"},       {FailureClass::PREEXISTING, "lint", "test"},
      {FailureClass::CODE_ERROR, "ci_test", "test"},    {FailureClass::RECIPE_ERROR, "lint", "lint"},
      {FailureClass::TIMEOUT, "lint", "lint"},          {FailureClass::RECIPE_ERROR, "build", "build"},
  };
  for (const Case& c : anchors) {
    SCOPED_TRACE(std::string(core::to_text(c.failure_class)) + " " + c.step);
    EXPECT_EQ(detail::_rerun_anchor_for_fix(c.failure_class, c.step), c.anchor);
  }

  struct Certainty {
    FailureClass failure_class;
    int exit_code;
    bool certain;
  };
  // Either exit code 124 or the class ENV_BLOCKED is enough by itself: code_error with 124 is
  // certain, and so is env_blocked with 1. The class TIMEOUT without 124 is not, nor is
  // recipe_error with 127.
  const Certainty certainties[] = {
      {FailureClass::CODE_ERROR, 124, true},  {FailureClass::PREEXISTING, 124, true},
      {FailureClass::ENV_BLOCKED, 1, true},   {FailureClass::TIMEOUT, 1, false},
      {FailureClass::RECIPE_ERROR, 127, false}, {FailureClass::CODE_ERROR, 0, false},
  };
  for (const Certainty& c : certainties) {
    SCOPED_TRACE(std::string(core::to_text(c.failure_class)) + " " + std::to_string(c.exit_code));
    EXPECT_EQ(detail::_is_certain_failure_class({.step = "build", .exit_code = c.exit_code, .failure_class = c.failure_class}),
              c.certain);
  }
  // An empty label keeps the whole frame, including the blank after the colon.
  EXPECT_EQ(detail::_step_marker(""), "Node Action: ---PRE-BUILD VALIDATION: ---");
  EXPECT_EQ(detail::_step_marker("START"), "Node Action: ---PRE-BUILD VALIDATION: START---");
}

TEST(PrebuildValidationRouting, EachStepHasItsFixPrompt) {
  rirorer::testing::TempDir work;
  // The step argument picks the prompt, not failure.step: this one lint failure yields all three
  // prompts below.
  const data::StepFailureContext failure{.step = "lint", .repo_name = "api", .command = "eslint .", .exit_code = 1};
  EXPECT_EQ(detail::_fix_prompt_for_step(work.str(), "build", failure).name, "PRE_BUILD_VALIDATION_BUILD_FIX");
  EXPECT_EQ(detail::_fix_prompt_for_step(work.str(), "test", failure).name, "PRE_BUILD_VALIDATION_TEST_FIX");
  EXPECT_EQ(detail::_fix_prompt_for_step(work.str(), "lint", failure).name, "PRE_BUILD_VALIDATION_LINT_FIX");
  // A step without a fix prompt throws instead of falling back to another step's prompt, so a
  // caller must not ask for one here.
  EXPECT_THROW(detail::_fix_prompt_for_step(work.str(), "deps_check", failure), core::KeyError);
}

TEST(PrebuildValidationClassification, AReadOnlyTurnConfirmsReplacesOrKeepsTheClass) {
  struct Case {
    const char* name;
    FailureClass provisional;
    int exit_code;
    std::optional<std::string> reply;  // none: no turn expected
    FailureClass expected;
    // Expected log lines as level, blank and message. An empty list demands silence, which is the
    // rule for certain classes.
    std::vector<std::string> lines;
  };
  const std::string prefix = "Node Action: ---PRE-BUILD VALIDATION: ";
  // The reclassified case traced: timeout with exit code 1 is not certain, so a turn runs, its
  // reply names preexisting, and that replaces the class; the log gives the old class, the new one
  // and the repository.
  const std::vector<Case> cases{
      {"certain: killed at its budget", FailureClass::CODE_ERROR, 124, std::nullopt, FailureClass::CODE_ERROR, {}},
      {"certain: environment", FailureClass::ENV_BLOCKED, 1, std::nullopt, FailureClass::ENV_BLOCKED, {}},
      {"confirmed", FailureClass::CODE_ERROR, 2, "It breaks.\nFAILURE_CLASSIFICATION: code_error",
       FailureClass::CODE_ERROR,
       {"DEBUG_UI " + prefix + "TEST CLASSIFY---", "DEBUG_UI " + prefix + "TEST CLASSIFY confirmed 'code_error'---"}},
      {"reclassified: a timeout without 124 is asked", FailureClass::TIMEOUT, 1, "FAILURE_CLASSIFICATION: preexisting",
       FailureClass::PREEXISTING,
       {"DEBUG_UI " + prefix + "TEST CLASSIFY---",
        "DEBUG_UI " + prefix + "TEST RECLASSIFIED timeout -> preexisting (repo=api)---"}},
      {"inconclusive", FailureClass::RECIPE_ERROR, 127, "No idea.", FailureClass::RECIPE_ERROR,
       {"DEBUG_UI " + prefix + "TEST CLASSIFY---",
        "WARN_UI " + prefix + "TEST CLASSIFY inconclusive \u2014 keeping provisional class 'recipe_error'---"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rirorer::testing::TempDir work;
    rirorer::testing::FakeRirorerAgent agent;
    // Where no turn is expected the empty text is just a filler; the check that agent.calls is
    // empty proves it was not used.
    agent.result.ai_result_changes.ai_response = c.reply.value_or("");
    std::vector<state::RirorerAgentModifyFileStrategy> strategies;
    // The classifier gets its agent only through this callable. The strategy is noted here because
    // execute receives the prompt alone. The captures are references, so the agent and the list
    // must outlive the turn.
    const detail::AgentTurn turn = [&](const data::Prompt& prompt, state::RirorerAgentModifyFileStrategy strategy) {
      strategies.push_back(strategy);
      return agent.execute(prompt);
    };
    // Must exist before the classifier runs, and is new for each case so that lines of different
    // cases do not mix.
    LogCapture log(kRoutingLogger);
    const data::StepFailureContext failure{.step = "test", .repo_name = "api", .command = "npm test",
                                           .exit_code = c.exit_code, .failure_class = c.provisional};
    EXPECT_EQ(detail::_classify_failure(turn, work.str(), failure), c.expected);
    EXPECT_EQ(log.lines(), c.lines);
    if (c.reply) {
      // ASSERT rather than EXPECT, since the next line reads calls[0]. It leaves the whole test,
      // so later cases do not run after it fails.
      ASSERT_EQ(agent.calls.size(), 1u);
      EXPECT_EQ(agent.calls[0].prompt.name, "PRE_BUILD_VALIDATION_CLASSIFY_FAILURE");
      // Classifying is a question only: the turn must be asked for with the strategy that forbids
      // changing files.
      EXPECT_THAT(strategies, ElementsAre(state::RirorerAgentModifyFileStrategy::DO_NOT_MODIFY));
      // The step context is written below the work directory. Each case has its own TempDir, so a
      // file from an earlier case cannot satisfy this.
      EXPECT_TRUE(std::filesystem::exists(work.path() / ".pelverin" / "pre_build_validation_step_context.xml"));
    } else {
      EXPECT_TRUE(agent.calls.empty());
    }
  }
}

}  // namespace
}  // namespace rirorer::workflow::node_action
