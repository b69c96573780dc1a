// The conflict-detection node with the scripted coding agent writing (or
// not) its report into a real work folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/graph/state.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/node_action/fix_issue/context_conflict_detection_node.hpp"
#include "workflow/path_manager.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using rirorer::testing::LoggedLine;

// Runs the conflict-detection node against a fake coding agent and judges it by its log lines,
// because the update it returns carries no state keys. A case makes the agent write a report,
// write nothing or throw, and the last log line then shows which path the node took. The fixture
// ties the temporary folder, the path manager and the agent together, so what the agent writes is
// what the node reads. Two further tests cover the skip flag and an exception thrown from inside
// the run, which must end as a warning and not leave the node.
constexpr const char* kContextConflictDetectionLogger = "rirorer.workflow.node_action.fix_issue.context_conflict_detection_node";

// Puts a newline after every line, as in a report file, so more sections can be appended directly.
std::string numbered_lines(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += "- conflict " + std::to_string(i) + "\n";
  return out;
}

// Puts the newline between lines and none after the last, since the expected warning ends on its
// last shown entry. A count of 2 gives two lines joined by one newline.
std::string first_lines(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += (i > 1 ? "\n" : "") + std::string("- conflict ") + std::to_string(i);
  return out;
}

struct ConflictCase {
  const char* name;
  std::optional<std::string> report;  // written by the agent; none: no file
  std::optional<std::string> failure;  // the agent's run throws this
  LoggedLine last;
};

class ConflictDetection : public ::testing::TestWithParam<ConflictCase> {
 protected:
  rirorer::testing::TempDir dir;
  // Takes its folder from dir, so dir must stay declared above it.
  std::shared_ptr<PathManager> paths = std::make_shared<PathManager>(dir.str(), "");
  std::shared_ptr<rirorer::testing::FakeRirorerAgent> agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
};

TEST_P(ConflictDetection, RunsTheAgentAndShowsItsReport) {
  const ConflictCase& c = GetParam();
  agent->failure = c.failure;
  // The report appears during the agent's run and not before, so the node can find it only by
  // reading after the run has returned.
  agent->on_run = [&](const data::Prompt&) {
    if (c.report) dir.write(".pelverin/conflict_resolution.md", *c.report);
  };
  rirorer::testing::LogCapture log(kContextConflictDetectionLogger);
  FixTaskState state;
  state.skip_context_conflict_detection = false;
  const FixTaskState update = ContextConflictDetectionNode(agent, paths).invoke(state);

  EXPECT_THAT(graph::keys_present(update), IsEmpty());
  ASSERT_EQ(agent->calls.size(), 1u);
  EXPECT_EQ(agent->calls[0].prompt.name, "CONTEXT_CONFLICT_DETECTION_PROMPT");
  EXPECT_EQ(agent->calls[0].run.pelverin_changes_allowed, false);
  // The match is exact in order and number, so an extra line, such as a warning after the normal
  // result, fails the case too.
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(LoggedLine{logging::DEBUG_UI, "Node Action: ---DETECTING CONTEXT CONFLICTS---"},
                          LoggedLine{logging::DEBUG_UI, "Invoking AI agent to analyze context files for conflicts..."},
                          c.last));
}

// The long report lists 250 entries, and the warning must hold entries 1 to 200 without the
// marker, the heading or the Outcomes section. A report that does describe a disagreement but
// lacks the CONFLICTS_DETECTED marker ends like a run that left no file.
INSTANTIATE_TEST_SUITE_P(
    Reports, ConflictDetection,
    ::testing::Values(
        ConflictCase{"no_report", std::nullopt, std::nullopt,
                     {logging::DEBUG_UI, "No critical conflicts detected between context files"}},
        ConflictCase{"report_of_250_lines_shown_as_200",
                     "CONFLICTS_DETECTED\n## Conflicts\n\n" + numbered_lines(250) + "## Outcomes\n- kept\n",
                     std::nullopt, {logging::WARN_UI, "Context conflicts detected:\n" + first_lines(200)}},
        ConflictCase{"report_without_marker", "## Conflicts\n- the ticket and the tests disagree\n", std::nullopt,
                     {logging::DEBUG_UI, "No critical conflicts detected between context files"}},
        ConflictCase{"agent_raises", std::nullopt, "Failed to generate changes",
                     {logging::WARN_UI, "Context conflict detection failed (non-blocking): Failed to generate changes"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConflictDetectionSkip, UnchangedInputsGiveTheOneSkipLineAndNoAgentRun) {
  rirorer::testing::TempDir dir;
  auto agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  rirorer::testing::LogCapture log(kContextConflictDetectionLogger);
  FixTaskState state;
  state.skip_context_conflict_detection = true;
  const FixTaskState update =
      ContextConflictDetectionNode(agent, std::make_shared<PathManager>(dir.str(), "")).invoke(state);
  EXPECT_THAT(graph::keys_present(update), IsEmpty());
  EXPECT_THAT(agent->calls, IsEmpty());
  EXPECT_THAT(log.logged_lines(),
              ElementsAre(LoggedLine{logging::DEBUG_UI, "Skipping context conflict detection (inputs unchanged since "
                                                        "last run; fingerprint from collect)."}));
}

TEST(ConflictDetectionSkip, EvenAStopOfTheAgentRunOnlyCostsTheAdvice) {
  rirorer::testing::TempDir dir;
  auto agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  agent->on_run = [](const data::Prompt&) { throw middleware::SystemFailureException("Agent", "gone"); };
  rirorer::testing::LogCapture log(kContextConflictDetectionLogger);
  // The default state does not trigger the skip, so the agent runs and throws. Only the
  // exception's second argument, "gone", reaches the warning.
  ContextConflictDetectionNode(agent, std::make_shared<PathManager>(dir.str(), "")).invoke(FixTaskState());
  EXPECT_THAT(log.messages(logging::WARN_UI), ElementsAre("Context conflict detection failed (non-blocking): gone"));
}

}  // namespace
}  // namespace rirorer::workflow::node_action
