// The planning nodes of the rirorer graphs with a scripted coding agent that
// writes, leaves out or breaks the agent work folder's files, or fails; the
// work folder is a real temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/plan_lint/plan_lint_service.hpp"
#include "support/core/clock.hpp"
#include "support/core/json_value.hpp"
#include "support/graph/state.hpp"
#include "testing/fakes/services/plan_lint/fake_lint_project.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/workflow/node_action/plan_files.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/customer_project_manager/customer_projects_manager.hpp"
#include "workflow/middleware/execution_exceptions.hpp"
#include "workflow/node_action/fix_issue/archive_failed_plan_node.hpp"
#include "workflow/node_action/fix_issue/debug_and_plan_node.hpp"
#include "workflow/node_action/fix_issue/search_commits_node.hpp"
#include "workflow/node_action/fix_issue/validate_plan_node.hpp"
#include "workflow/prompts/test_authoring_guidance.hpp"
#include "workflow/prompts/test_authoring_prompts.hpp"

namespace rirorer::workflow::node_action {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using context::PelverinInitMode;
using core::Json;
using rirorer::testing::FakeRirorerAgent;
using rirorer::testing::LogCapture;
using TextLines = std::vector<std::string>;

// Exercises the commit search and the debug-and-plan node, which both decide from files already in
// the work folder whether to start the coding agent and then report what the agent left there. The
// agent's behaviour is a function supplied by the test, so files appear, stay away or an exception
// is thrown exactly while the node waits for the run. Neither node may let a failure escape: it
// shows up as ERROR_UI lines while the update keeps its normal form. The order of the log lines is
// the main evidence of how far a node came.
constexpr const char* kCommits = ".pelverin/evidence/related_commits.json";
using rirorer::testing::kAnalysis;
using rirorer::testing::kPlan;

// A task without repositories in a temporary work directory, and an agent
// whose run does what the test says.
struct Planning {
  // Must stay the first member, as the manager below is built from its path.
  rirorer::testing::TempDir work;
  std::shared_ptr<customer_project_manager::CustomerProjectsManager> manager =
      std::make_shared<customer_project_manager::CustomerProjectsManager>(work.str(), std::vector<customer_project_manager::CustomerProjectPtr>{},
                                                                         nullptr);
  std::shared_ptr<FakeRirorerAgent> agent = std::make_shared<FakeRirorerAgent>();

  bool exists(const std::string& relative) const { return fs::exists(work.path() / relative); }
  std::vector<Json> progress(const std::string& phase) const {
    return context::read_progress_entries(work.path() / ".pelverin", phase);
  }
};

// ---- related-commit search ----------------------------------------------------------------------

struct SearchCase {
  std::string name;
  std::optional<PelverinInitMode> state_mode;  // none: the key is absent
  // The file then holds "old", so its content later tells whether it was kept or replaced.
  bool file_before;
  bool agent_runs;
  TextLines debug_ui;  // besides the node line
};
// Lets GoogleTest show the case's name in a failure message.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class SearchCommitsInitMode : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchCommitsInitMode, DecidesWhetherTheAgentSearches) {
  const SearchCase& c = GetParam();
  Planning p;
  if (c.file_before) p.work.write(kCommits, "old");
  // Writes three bytes, which is where the "(3 bytes)" in the expected log line comes from.
  p.agent->on_run = [&](const data::Prompt&) { p.work.write(kCommits, "[1]"); };
  FixTaskState state;
  // An empty optional leaves the key absent, and the node then falls back on the mode given to its
  // constructor.
  state.pelverin_init_mode = c.state_mode;
  LogCapture log("rirorer.workflow.node_action.fix_issue.search_commits_node");

  const FixTaskState update = SearchCommitsNode(p.manager, p.agent).invoke(state);

  EXPECT_THAT(graph::keys_present(update), IsEmpty());
  // Stops the test on a mismatch, because the checks below read the first recorded call.
  ASSERT_EQ(p.agent->calls.size(), c.agent_runs ? 1u : 0u);
  if (c.agent_runs) {
    EXPECT_EQ(p.agent->calls[0].prompt.name, "SEARCH_COMMITS_PROMPT");
    EXPECT_EQ(p.agent->calls[0].run.modify_files_strategy, state::RirorerAgentModifyFileStrategy::MODIFY_ALL_FILES);
    // The manager has no projects, so the prompt must state this in words and not leave a blank.
    EXPECT_THAT(p.agent->calls[0].prompt.content, HasSubstr("No repositories specified"));
  }
  TextLines expected{"Node Action: ---SEARCHING RELATED COMMITS---"};
  expected.insert(expected.end(), c.debug_ui.begin(), c.debug_ui.end());
  EXPECT_EQ(log.messages(logging::DEBUG_UI), expected);
  // Tells a kept file from a rewritten one: "old" after a skip, "[1]" after a search, also where a
  // file was there before.
  EXPECT_EQ(p.work.read(kCommits), c.agent_runs ? "[1]" : "old");
}

const TextLines kSearched{"Calling AI agent to search git history for related commits...", "AI agent completed commit search",
                      "evidence/related_commits.json created (3 bytes)"};
// A forced search logs the removal first and then the same lines as a plain search.
TextLines removed_then_searched() {
  TextLines lines{"Force reinitialize: Removing existing evidence/related_commits.json"};
  lines.insert(lines.end(), kSearched.begin(), kSearched.end());
  return lines;
}

// Skipping needs both the skip mode and an existing file. Forcing without a file logs no removal,
// so its lines equal those of a plain search.
INSTANTIATE_TEST_SUITE_P(
    Modes, SearchCommitsInitMode,
    ::testing::Values(
        SearchCase{"absent_key_default_skip_with_file", std::nullopt, true, false,
                   {"evidence/related_commits.json already exists, skipping (SKIP_IF_EXISTS mode)"}},
        SearchCase{"skip_without_file", PelverinInitMode::SKIP_IF_EXISTS, false, true, kSearched},
        SearchCase{"force_with_file", PelverinInitMode::FORCE_REINITIALIZE, true, true, removed_then_searched()},
        SearchCase{"force_without_file", PelverinInitMode::FORCE_REINITIALIZE, false, true, kSearched}),
    [](const auto& info) { return info.param.name; });

TEST(SearchCommits, TheNodesDefaultModeAppliesWhenTheStateHasNone) {
  Planning p;
  p.work.write(kCommits, "old");
  // This agent has no on_run and writes nothing, so the missing file afterwards proves that the
  // node itself deleted the old one before the run.
  SearchCommitsNode(p.manager, p.agent, PelverinInitMode::FORCE_REINITIALIZE).invoke(FixTaskState{});
  EXPECT_EQ(p.agent->calls.size(), 1u);
  EXPECT_FALSE(p.exists(kCommits));
}

// Whatever the agent does wrong, the node returns normally and the evidence
// folder is there.
TEST(SearchCommits, AnEmptyFileAMissingFileAndEveryAgentFailureAreOnlyLogged) {
  struct Run {
    // Takes the folder as a parameter because each run below gets a new Planning that does not
    // exist yet when the list is built.
    std::function<void(Planning&)> agent;
    TextLines errors;
    std::string debug_tail;
  };
  // An empty file counts as created and is no error. A missing file is reported after the agent
  // has completed, while an exception cuts the run short, so its last debug line is still the one
  // announcing the call.
  const std::vector<Run> runs{
      {[](Planning& p) { p.work.write(kCommits, ""); }, {}, "evidence/related_commits.json created (0 bytes)"},
      {[](Planning&) {}, {"AI agent did not generate .pelverin/evidence/related_commits.json"}, "AI agent completed commit search"},
      {[](Planning&) { throw middleware::SystemFailureException("Read-Only Repository Violation", "needs web"); },
       {"Error during commit search: needs web"}, "Calling AI agent to search git history for related commits..."},
  };
  for (const Run& run : runs) {
    Planning p;
    // Holds references to run and p, which is fine because the agent is used only within this pass
    // of the loop.
    p.agent->on_run = [&](const data::Prompt&) { run.agent(p); };
    LogCapture log("rirorer.workflow.node_action.fix_issue.search_commits_node");
    EXPECT_THAT(graph::keys_present(SearchCommitsNode(p.manager, p.agent).invoke(FixTaskState{})), IsEmpty());
    EXPECT_EQ(log.messages(logging::ERROR_UI), run.errors);
    EXPECT_EQ(log.messages(logging::DEBUG_UI).back(), run.debug_tail);
    // Checked after every kind of run, including those where the agent created nothing, so the
    // folder must come from the node.
    EXPECT_TRUE(fs::is_directory(p.work.path() / ".pelverin/evidence"));
  }
}

// ---- debug and plan -----------------------------------------------------------------------------

prompts::TestAuthoringPrompts& authoring() {
  // Built on the first call and kept until the program ends, so the pointers handed out below
  // cannot outlive it.
  static prompts::TestAuthoringPrompts prompts(prompts::MANUAL_TEST_AUTHORING);
  return prompts;
}

std::shared_ptr<const prompts::TestAuthoringPrompts> authoring_ptr() {
  // The empty deleter makes this a pointer without ownership. The object is a static, and the
  // usual deleter would free memory that was never allocated with new.
  return std::shared_ptr<const prompts::TestAuthoringPrompts>(&authoring(), [](const auto*) {});
}

// Holds for a skip, a success and a failed agent alike, so later nodes can rely on the path and
// the initialized flag. The states used here carry no mode, and the node then writes
// SKIP_IF_EXISTS.
void expect_initialized(const FixTaskState& update, const Planning& p) {
  EXPECT_EQ(graph::keys_present(update), (TextLines{"pelverin_init_mode", "pelverin_initialized", "pelverin_path"}));
  EXPECT_EQ(update.pelverin_initialized, true);
  EXPECT_EQ(update.pelverin_path, (p.work.path() / ".pelverin").string());
  EXPECT_EQ(update.pelverin_init_mode, PelverinInitMode::SKIP_IF_EXISTS);
}

TEST(DebugAndPlan, BothFilesPresentSkipTheAgent) {
  Planning p;
  // Even an empty object is enough: the skip rests on the two files being there, whatever they
  // hold.
  p.work.write(kAnalysis, "{}");
  p.work.write(kPlan, "{}");
  LogCapture log("rirorer.workflow.node_action.fix_issue.debug_and_plan_node");
  const FixTaskState update = DebugAndPlanNode(p.manager, p.agent, authoring_ptr()).invoke(FixTaskState{});
  expect_initialized(update, p);
  EXPECT_TRUE(p.agent->calls.empty());
  EXPECT_EQ(log.messages(logging::DEBUG_UI),
            (TextLines{"Node Action: ---DEBUG AND PLAN---",
                   "Debug and plan artifacts already exist; skipping (archive owned by CollectRirorerContextNode)."}));
}

struct PlanRun {
  std::string name;
  std::function<void(Planning&)> before;  // what lies in the folder before the node
  std::function<void(Planning&)> agent;
  // Compared with the end of the debug lines, so a case lists just the lines that show how far the
  // node came.
  TextLines debug_ui_tail;
  TextLines error_starts;  // each ERROR_UI line begins with its entry
};
void PrintTo(const PlanRun& c, std::ostream* os) { *os << c.name; }

class DebugAndPlanRuns : public ::testing::TestWithParam<PlanRun> {};

TEST_P(DebugAndPlanRuns, LogWhatTheAgentLeftAndAlwaysInitialize) {
  const PlanRun& c = GetParam();
  Planning p;
  // Runs ahead of the node, as the node looks at the folder before it decides whether to call the
  // agent.
  c.before(p);
  p.agent->on_run = [&](const data::Prompt&) { c.agent(p); };
  LogCapture log("rirorer.workflow.node_action.fix_issue.debug_and_plan_node");

  const FixTaskState update = DebugAndPlanNode(p.manager, p.agent, authoring_ptr()).invoke(FixTaskState{});

  expect_initialized(update, p);
  // With no more than one of the two files present the agent must run, once and without a second
  // try after a failure.
  ASSERT_EQ(p.agent->calls.size(), 1u);
  EXPECT_EQ(p.agent->calls[0].prompt.name, "DEBUG_AND_PLAN_PROMPT");
  EXPECT_EQ(p.agent->calls[0].run.pelverin_changes_allowed, false);
  const TextLines lines = log.messages(logging::DEBUG_UI);
  // Cuts as many lines off the end as the case expects: a tail of three is compared with the last
  // three. The cast makes the offset signed for the iterator arithmetic.
  EXPECT_EQ(TextLines(lines.end() - static_cast<long>(c.debug_ui_tail.size()), lines.end()), c.debug_ui_tail);
  const TextLines errors = log.messages(logging::ERROR_UI);
  // The sizes must agree before the loop, which uses one index for both lists; an error the case
  // does not list also fails here.
  ASSERT_EQ(errors.size(), c.error_starts.size());
  // Only the beginning is fixed, since a decoding error goes on with details of the byte and its
  // position.
  for (std::size_t i = 0; i < errors.size(); ++i) EXPECT_THAT(errors[i], ::testing::StartsWith(c.error_starts[i]));
}

// The byte 0xff cannot occur in valid UTF-8, so the file exists but cannot be decoded as text. The
// escaped quote after it also ends the hex escape.
const std::string kInvalidUtf8 = "{\"x\": \"\xff\"}";

// A single missing file is reported by name and does not keep the other from being shown. An
// analysis that cannot be decoded ends the reporting at once, so the good plan written beside it
// is neither logged nor reported missing. An exception from the agent leaves the announcement of
// the call as the last debug line.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DebugAndPlanRuns,
    ::testing::Values(
        PlanRun{"only_the_plan_present_runs_and_writes_both", [](Planning& p) { p.work.write(kPlan, "old"); },
                [](Planning& p) {
                  // Both files are written anew although a plan was there, and the expected "P"
                  // shows that the log takes the new text and not "old".
                  p.work.write(kAnalysis, "A");
                  p.work.write(kPlan, "P");
                },
                {"AI agent completed debug and plan", "Debug analysis:\nA", "Implementation plan:\nP"},
                {}},
        PlanRun{"only_the_analysis_written", [](Planning&) {}, [](Planning& p) { p.work.write(kAnalysis, "A"); },
                {"AI agent completed debug and plan", "Debug analysis:\nA"},
                {"AI agent did not generate .pelverin/implementation_plan.json"}},
        PlanRun{"neither_written", [](Planning&) {}, [](Planning&) {}, {"AI agent completed debug and plan"},
                {"AI agent did not generate .pelverin/debug_analysis.json",
                 "AI agent did not generate .pelverin/implementation_plan.json"}},
        PlanRun{"undecodable_analysis_stops_the_logging", [](Planning&) {},
                [](Planning& p) {
                  p.work.write(kAnalysis, kInvalidUtf8);
                  p.work.write(kPlan, "P");
                },
                {"AI agent completed debug and plan"},
                {"Error during debug and plan: 'utf-8' codec can't decode "}},
        PlanRun{"the_agent_fails_with_a_system_failure", [](Planning&) {},
                [](Planning&) { throw middleware::SystemFailureException("Read-Only Repository Violation", "stop"); },
                {"Calling AI agent to investigate root cause and create plan..."},
                {"Error during debug and plan: stop"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::node_action
