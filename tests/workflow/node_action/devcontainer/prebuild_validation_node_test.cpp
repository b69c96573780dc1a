// The pre-build validation node over scripted harness runs and a fake
// coding agent: its run loop, its budget, its outcome fixes and its exits.
#include "workflow/node_action/devcontainer/prebuild_validation_node.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/core/errors.hpp"
#include "support/core/json_value.hpp"
#include "testing/fakes/services/devcontainer/fake_devcontainer_manager.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "testing/fakes/workflow/node_action/devcontainer/scripted_validation_harness.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/node_action/devcontainer/ci_baseline_verifier.hpp"
#include "workflow/node_action/devcontainer/prebuild_validation_harness.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::workflow::node_action {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using data::FailureClass;
using rirorer::testing::HarnessScript;
using rirorer::testing::LogCapture;

// The capture is tied to this logger name, so the exact lists below hold the node's own lines and
// not those of the harness.
constexpr const char* kNodeLogger = "rirorer.workflow.node_action.devcontainer.prebuild_validation_node";
const std::string kMarker = "Node Action: ---PRE-BUILD VALIDATION: ";

// Wraps a label the way the node logs it. Indented labels such as "  api: VALIDATED" keep their
// leading spaces, so the summary's layout is compared as well.
std::string marked(const std::string& label) { return kMarker + label + "---"; }

// With nothing_validated set, the run is green but has no repository summaries, as when there are
// no repositories at all. Otherwise one repository passes all three steps, and its commands
// reappear in the node's final summary, for example "    build: pass — make".
data::HarnessRunResult green_run(bool nothing_validated = false) {
  data::HarnessRunResult run;
  run.all_green = true;
  run.nothing_validated = nothing_validated;
  if (!nothing_validated) {
    run.repo_summaries = {{.repo_name = "api", .build = "pass", .test = "pass", .lint = "pass",
                           .build_cmd = "make", .test_cmd = "make test", .lint_cmd = "make lint",
                           .status = "VALIDATED"}};
  }
  return run;
}

// As the harness marks it: a missing toolchain validated nothing.
data::HarnessRunResult discovery_run() {
  data::HarnessRunResult run;
  // Neither all_green nor a failure is set, so the discovery flag alone has to steer the node.
  run.needs_discovery = true;
  run.nothing_validated = true;
  return run;
}

// Scripts a run that stopped at the given step. The build command stays unset in the summary,
// which is why the node's final summary prints "(none)" for it.
data::HarnessRunResult failed_run(const std::string& step, FailureClass failure_class, bool nothing_validated = false) {
  data::HarnessRunResult run;
  run.failed_step = step;
  // The run and its repository summary hold the same failure record, in keeping with how the data
  // models share it.
  run.failure = std::make_shared<data::StepFailureContext>(data::StepFailureContext{
      .step = step, .repo_name = "api", .command = "make " + step, .exit_code = 2, .output_tail = "boom",
      .failure_class = failure_class});
  run.nothing_validated = nothing_validated;
  run.repo_summaries = {{.repo_name = "api", .build = step == "build" ? "fail" : "pass", .test = "skipped",
                         .lint = "skipped", .status = "FAILED", .failure_details = {run.failure}}};
  return run;
}

// One node with its fakes; the progress log holds a passing validation
// entry unless a test says otherwise.
struct NodeWorld {
  rirorer::testing::TempDir work;
  // The fakes are held by shared pointers, so a test can go on scripting and reading them after
  // the node has been built over them.
  std::shared_ptr<rirorer::testing::FakeRirorerAgent> agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  std::shared_ptr<rirorer::testing::FakeDevContainerManager> manager =
      std::make_shared<rirorer::testing::FakeDevContainerManager>();
  std::shared_ptr<HarnessScript> script = std::make_shared<HarnessScript>();
  // The node watches this same registry: the exit tests raise a signal through it while invoke is
  // running and expect the node to leave. It has to outlive the node.
  ProcessRegistry registry;

  // The passing entry keeps the outcome check quiet, so tests of the run loop see no outcome fix
  // turns. Tests about outcomes append a later entry, which then counts, or delete the log.
  NodeWorld() {
    manager->add_repo("api", "/w/api", "/workspaces/api");
    append_entry(R"({"phase": "pre_build_validation", "validation": {"build": "pass", "lint": "pass"}})");
  }

  void append_entry(const std::string& json) const {
    context::append_progress_entry(work.path() / ".pelverin", core::Json::parse(json));
  }

  // Each call builds a new node over the same fakes, script and registry, so what the agent or
  // harness recorded stays readable through the world.
  PrebuildValidationNode node() {
    return PrebuildValidationNode(agent, manager, work.str(), rirorer::testing::scripted_harness_factory(script),
                                  registry);
  }

  // Lists the agent's turns in order by prompt name, which shows both which kind of turn the node
  // chose and how much of the budget it used.
  std::vector<std::string> prompt_names() const {
    std::vector<std::string> names;
    for (const auto& call : agent->calls) names.push_back(call.prompt.name);
    return names;
  }
};

// This is the shortest full path: wait for the container build, one run, the outcome gate, the
// summary. No agent turn takes place, so the returned update carries no result changes.
TEST(PrebuildValidationNode, AGreenFirstRunPassesWithoutATurn) {
  NodeWorld world;
  world.script->runs = {green_run()};
  LogCapture log(kNodeLogger);
  const FixTaskState update = world.node().invoke(FixTaskState{});
  EXPECT_FALSE(update.ai_result_changes.has_value());
  // The whole list is compared, so an extra, missing or reordered line fails the test, not just a
  // wrong closing line.
  EXPECT_THAT(log.messages(),
              ElementsAre(marked("START"), marked("WAIT FOR DEVCONTAINER BUILD"), marked("HARNESS RUN (attempt 1/9)"),
                          marked("HARNESS PASSED"), marked("OUTCOME GATE"), marked("FINAL SUMMARY (per repo)"),
                          marked("  api: VALIDATED"), marked("    build: pass \u2014 make"),
                          marked("    test: pass \u2014 make test"), marked("    lint: pass \u2014 make lint"),
                          marked("PASSED (advisory \u2014 non-blocking)")));
  EXPECT_THAT(world.manager->calls(), ElementsAre("wait_for_build 10800.0"));
  // No rerun anchor is set, because the node moves it only after a turn has changed something.
  EXPECT_THAT(world.script->calls, ElementsAre("run"));
  EXPECT_TRUE(world.agent->calls.empty());
  ASSERT_EQ(world.script->requests.size(), 1u);
  EXPECT_EQ(world.script->requests[0].workdir, world.work.str());
  EXPECT_EQ(world.script->requests[0].manager, world.manager);
  // The default task state selects no repositories, and that reaches the harness as an unset
  // value, which is different from an empty selection.
  EXPECT_EQ(world.script->requests[0].selected_repo_names, std::nullopt);
  EXPECT_EQ(world.script->requests[0].get_repo_manager("api"), nullptr);
}

// The budget counts agent turns, not runs. Eight turns fit between nine runs, so the ninth run
// still reports a missing toolchain but has no turn left to answer it.
TEST(PrebuildValidationNode, EightDiscoveriesThenTheBudgetIsSpent) {
  NodeWorld world;
  // A single scripted result serves all nine runs here, so the script keeps answering with its
  // last entry.
  world.script->runs = {discovery_run()};
  world.agent->result.ai_result_changes.ai_response = "toolchain written";
  LogCapture log(kNodeLogger);
  const FixTaskState update = world.node().invoke(FixTaskState{});

  EXPECT_EQ(world.prompt_names(), std::vector<std::string>(8, "PRE_BUILD_VALIDATION_DISCOVERY"));
  // Discovery may change files across the project but not the .pelverin data, and the prompt names
  // each repository with its workspace path inside the container.
  for (const auto& call : world.agent->calls) {
    EXPECT_EQ(call.run.modify_files_strategy, state::RirorerAgentModifyFileStrategy::MODIFY_ALL_FILES);
    EXPECT_FALSE(call.run.pelverin_changes_allowed);
    EXPECT_THAT(call.prompt.content, ::testing::HasSubstr("- `api` (workspace: `/workspaces/api`)"));
  }
  std::vector<std::string> expected_calls;
  // After each discovery the rerun starts at build for all repositories, shown as "*", since a
  // toolchain request is not tied to one failed repository. Eight pairs and the final run make 17
  // calls.
  for (int i = 0; i < 8; ++i) expected_calls.insert(expected_calls.end(), {"run", "set_rerun_from build *"});
  expected_calls.push_back("run");
  EXPECT_EQ(world.script->calls, expected_calls);
  const std::vector<std::string> messages = log.messages();
  EXPECT_THAT(messages, Contains(marked("HARNESS RUN (attempt 9/9)")));
  EXPECT_THAT(messages, Contains(marked("DISCOVERY SKIPPED retries exhausted")));
  // The passing entry in the progress log leaves no outcome error, so the spent budget is not
  // followed by an outcome complaint.
  EXPECT_THAT(messages, Not(Contains(marked("OUTCOME ERRORS FIX"))));
  EXPECT_EQ(messages.back(), marked("SKIPPED (advisory \u2014 nothing validated)"));
  ASSERT_TRUE(update.ai_result_changes.has_value());
  EXPECT_EQ(update.ai_result_changes->ai_response, "toolchain written");
}

// Outcome fixes draw on the same eight turns as discovery. Once those are gone, an error left in
// the progress log is only warned about, and the node still returns normally.
TEST(PrebuildValidationNode, ALeftOutcomeErrorAfterASpentBudgetIsReportedNotFixed) {
  NodeWorld world;
  world.script->runs = {discovery_run()};
  // This entry follows the passing one from the constructor, and the last entry of the phase
  // decides.
  world.append_entry(R"({"phase": "pre_build_validation", "validation": {"build": "fail"}})");
  LogCapture log(kNodeLogger);
  world.node().invoke(FixTaskState{});
  EXPECT_EQ(world.agent->calls.size(), 8u);
  const std::vector<std::string> lines = log.lines();
  // lines() puts the level in front of each message, unlike messages(), so this also pins that the
  // unresolved outcome is a warning while the closing line is not.
  EXPECT_EQ(lines.at(lines.size() - 2),
            "WARN_UI " + marked("OUTCOME NOT FULLY RESOLVED after 8 retries: Build step failed (validation.build=fail) "
                                "\u2014 non-blocking; the phase does not fail on this."));
  EXPECT_EQ(lines.back(), "DEBUG_UI " + marked("SKIPPED (advisory \u2014 nothing validated)"));
}

// Each case fails once and then turns green, which gives exactly one turn between two runs and
// makes the chosen prompt and anchor easy to read off.
TEST(PrebuildValidationNode, EachBlockingFailureGetsItsFixAndItsRerunAnchor) {
  struct Case {
    const char* name;
    std::string step;
    FailureClass failure_class;
    std::string prompt_name;
    std::string label;
    std::string rerun;
    bool widened;
  };
  // A code error picks the prompt of its step, while a recipe error or timeout gets the command
  // fix whatever the step. The rerun normally starts at the failed step. A lint code fix is the
  // exception and goes back to test, because it edits source that test has already passed. A lint
  // recipe error stays at lint.
  const Case cases[] = {
      {"code error at build", "build", FailureClass::CODE_ERROR, "PRE_BUILD_VALIDATION_BUILD_FIX", "BUILD FIX",
       "set_rerun_from build api", false},
      {"code error at test", "test", FailureClass::CODE_ERROR, "PRE_BUILD_VALIDATION_TEST_FIX", "TEST FIX",
       "set_rerun_from test api", false},
      {"code error at lint", "lint", FailureClass::CODE_ERROR, "PRE_BUILD_VALIDATION_LINT_FIX", "LINT FIX",
       "set_rerun_from test api", true},
      {"recipe error at lint", "lint", FailureClass::RECIPE_ERROR, "PRE_BUILD_VALIDATION_COMMAND_FIX",
       "LINT COMMAND FIX", "set_rerun_from lint api", false},
      {"timeout at build", "build", FailureClass::TIMEOUT, "PRE_BUILD_VALIDATION_COMMAND_FIX", "BUILD COMMAND FIX",
       "set_rerun_from build api", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeWorld world;
    world.script->runs = {failed_run(c.step, c.failure_class), green_run()};
    world.agent->result.ai_result_changes.ai_response = "fixed";
    LogCapture log(kNodeLogger);
    const FixTaskState update = world.node().invoke(FixTaskState{});
    EXPECT_EQ(world.prompt_names(), std::vector<std::string>{c.prompt_name});
    EXPECT_THAT(world.script->calls, ElementsAre("run", c.rerun, "run"));
    const std::vector<std::string> messages = log.messages();
    EXPECT_THAT(messages, Contains(marked(c.label)));
    const std::string widened =
        marked("RERUN WIDENED lint->test repo=api (code fix edited source; re-validate test against changed source)");
    // Counting, instead of just searching, shows that the widening is logged once in the lint code
    // case and not at all in the others.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), widened), c.widened ? 1 : 0);
    EXPECT_THAT(messages, Contains(marked("HARNESS RUN (attempt 2/9)")));
    ASSERT_TRUE(update.ai_result_changes.has_value());
    EXPECT_EQ(update.ai_result_changes->ai_response, "fixed");
  }
}

// The failure never clears, so the turns run out just as they do for discovery: the ninth failed
// run logs the skipped fix instead of starting a ninth turn.
TEST(PrebuildValidationNode, EightFixesThenTheFixIsSkipped) {
  NodeWorld world;
  world.script->runs = {failed_run("test", FailureClass::CODE_ERROR)};
  LogCapture log(kNodeLogger);
  world.node().invoke(FixTaskState{});
  EXPECT_EQ(world.prompt_names(), std::vector<std::string>(8, "PRE_BUILD_VALIDATION_TEST_FIX"));
  EXPECT_THAT(log.messages(), Contains(marked("TEST FIX SKIPPED retries exhausted")));
}

// An environment failure ends the run loop after the first run without using a turn, so the
// outcome fixes start at attempt 1 of 8.
TEST(PrebuildValidationNode, AParkedFailureLeavesTheBudgetToOutcomeFixes) {
  NodeWorld world;
  world.script->runs = {failed_run("build", FailureClass::ENV_BLOCKED)};
  // Removes the passing entry written by the constructor, so the outcome check finds none and asks
  // for a fix.
  std::filesystem::remove(world.work.path() / ".pelverin" / "progress.json");
  int fixes = 0;
  // The first turn changes nothing in the log and the second appends a parked entry. The outcome
  // check accepts env_blocked, so the loop stops after two turns with six still unused.
  world.agent->on_run = [&](const data::Prompt&) {
    world.agent->result.ai_result_changes.ai_response = "outcome fix " + std::to_string(++fixes);
    if (fixes == 2) world.append_entry(R"({"phase": "pre_build_validation", "failure": {"failure_class": "env_blocked"}})");
  };
  LogCapture log(kNodeLogger);
  const FixTaskState update = world.node().invoke(FixTaskState{});
  EXPECT_EQ(world.prompt_names(),
            std::vector<std::string>(2, "PRE_BUILD_VALIDATION_OUTCOME_ERRORS"));
  // Outcome fixes only recheck the progress log; they neither move the rerun anchor nor start
  // another run.
  EXPECT_THAT(world.script->calls, ElementsAre("run"));
  const std::vector<std::string> lines = log.lines();
  const std::string missing = "Missing pre_build_validation entry in progress.json (STEP 6 was not recorded)";
  const auto from_parked = std::find(lines.begin(), lines.end(),
                                     "WARN_UI " + marked("PARKED repo=api step=build class=env_blocked \u2014 not the "
                                                         "change's fault (environment or pre-existing); non-blocking"));
  // The iterator is advanced below, so the test has to stop here if the line was not found.
  ASSERT_NE(from_parked, lines.end());
  // The half-open range covers the seven lines straight after the parked warning, which pins that
  // the gate, both fixes and the summary follow each other with nothing in between.
  EXPECT_THAT(std::vector<std::string>(from_parked + 1, from_parked + 8),
              ElementsAre("DEBUG_UI " + marked("OUTCOME GATE"),
                          "WARN_UI " + marked("PARKED \u2014 one or more repos were not validated because their only "
                                              "failures are environment problems or pre-existing issues the change did "
                                              "not introduce (see SUMMARY lines). Non-blocking (non-fatal)."),
                          "DEBUG_UI " + marked("OUTCOME ERRORS FIX"),
                          "WARN_UI Pre-build validation failed (attempt 1/8): " + missing,
                          "DEBUG_UI " + marked("OUTCOME ERRORS FIX"),
                          "WARN_UI Pre-build validation failed (attempt 2/8): " + missing,
                          "DEBUG_UI " + marked("FINAL SUMMARY (per repo)")));
  // The scripted run did not set nothing_validated, so even a parked failure closes as passed
  // here.
  EXPECT_EQ(lines.back(), "DEBUG_UI " + marked("PASSED (advisory \u2014 non-blocking)"));
  ASSERT_TRUE(update.ai_result_changes.has_value());
  EXPECT_EQ(update.ai_result_changes->ai_response, "outcome fix 2");
}

// A fix turn that was cut off is remembered past the green rerun: the outcome check still reports
// it, although the harness and the progress log are both content.
TEST(PrebuildValidationNode, AnEarlyEndedFixTurnIsJudgedAfterAGreenRun) {
  NodeWorld world;
  world.script->runs = {failed_run("build", FailureClass::CODE_ERROR), green_run()};
  // The callback sets the result of the turn that is under way. Only the build fix ends early; the
  // outcome turn finishes normally, which clears the complaint and ends the loop.
  world.agent->on_run = [&](const data::Prompt& prompt) {
    const bool fix = prompt.name == "PRE_BUILD_VALIDATION_BUILD_FIX";
    world.agent->result.terminated_early = fix;
    world.agent->result.result_subtype = fix ? "error_max_turns" : "success";
    world.agent->result.ai_result_changes.ai_response = prompt.name;
  };
  LogCapture log(kNodeLogger);
  const FixTaskState update = world.node().invoke(FixTaskState{});
  EXPECT_EQ(world.prompt_names(),
            (std::vector<std::string>{"PRE_BUILD_VALIDATION_BUILD_FIX", "PRE_BUILD_VALIDATION_OUTCOME_ERRORS"}));
  EXPECT_THAT(world.agent->calls[1].prompt.content,
              ::testing::HasSubstr("Agent terminated early (subtype=error_max_turns) before completing pre-build "
                                   "validation"));
  // The attempt number is 2 because the build fix already used the first of the eight shared
  // turns.
  EXPECT_THAT(log.messages(), Contains("Pre-build validation failed (attempt 2/8): Agent terminated early "
                                       "(subtype=error_max_turns) before completing pre-build validation"));
  EXPECT_EQ(update.ai_result_changes->ai_response, "PRE_BUILD_VALIDATION_OUTCOME_ERRORS");
}

// A failed image build is the one problem in this test's path that is not advisory: the error
// leaves invoke with its text unchanged, before the harness is asked for anything.
TEST(PrebuildValidationNode, AFailedImageBuildRaisesBeforeAnyRun) {
  NodeWorld world;
  world.manager->wait_for_build_error = "Image build failed: no space left";
  // A green run is scripted, so if the node went on regardless it would finish without an error
  // and the test would fail.
  world.script->runs = {green_run()};
  LogCapture log(kNodeLogger);
  auto node = world.node();
  // The inner handler checks the text and then rethrows; without the rethrow EXPECT_THROW would
  // see no exception.
  EXPECT_THROW(
      {
        try {
          node.invoke(FixTaskState{});
        } catch (const core::RuntimeError& error) {
          EXPECT_STREQ(error.what(), "Image build failed: no space left");
          throw;
        }
      },
      core::RuntimeError);
  EXPECT_THAT(log.messages(), ElementsAre(marked("START"), marked("WAIT FOR DEVCONTAINER BUILD")));
  EXPECT_TRUE(world.script->requests.empty());
}

// The closing line follows the mark of the run the loop ended on, where
// that run left nothing to try: all green, parked, or discovery with the
// budget spent. A fix met with the budget spent closes as passed whatever
// the mark: its final summary names the failure.
TEST(PrebuildValidationNode, EachExitClosesSkippedOnlyWhenItsLastRunValidatedNothing) {
  const std::string skipped = marked("SKIPPED (advisory \u2014 nothing validated)");
  const std::string passed = marked("PASSED (advisory \u2014 non-blocking)");
  struct Case {
    const char* name;
    data::HarnessRunResult run;
    std::vector<std::string> expected;  // in order, among the node's lines; the last one closes
  };
  // The first three cases end on a run that validated nothing and close as skipped. The last one
  // carries the same mark but still closes as passed, because it leaves the loop through a fix
  // that had no budget left.
  const Case cases[] = {
      {"all green, no repositories", green_run(true),
       {marked("HARNESS SKIPPED (nothing validated)"), marked("OUTCOME GATE"), skipped}},
      {"every repository parked", failed_run("build", FailureClass::PREEXISTING, true),
       {marked("PARKED repo=api step=build class=preexisting \u2014 not the change's fault (environment or "
               "pre-existing); non-blocking"),
        marked("OUTCOME GATE"), skipped}},
      {"discovery exhausted, never a toolchain", discovery_run(),
       {marked("HARNESS RUN (attempt 9/9)"), marked("DISCOVERY SKIPPED retries exhausted"), marked("OUTCOME GATE"),
        skipped}},
      {"all green, validated", green_run(), {marked("HARNESS PASSED"), marked("  api: VALIDATED"), passed}},
      {"fix budget spent, the one repository failed", failed_run("build", FailureClass::CODE_ERROR, true),
       {marked("BUILD FIX SKIPPED retries exhausted"), marked("OUTCOME GATE"), marked("  api: FAILED"),
        marked("    build: fail \u2014 (none)"), passed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeWorld world;
    world.script->runs = {c.run};
    LogCapture log(kNodeLogger);
    world.node().invoke(FixTaskState{});
    const std::vector<std::string> messages = log.messages();
    // Collects the node's lines that are among the expected ones, keeping order and repeats. An
    // expected line logged twice makes this list longer and fails the comparison.
    std::vector<std::string> seen;
    for (const std::string& message : messages)
      if (std::find(c.expected.begin(), c.expected.end(), message) != c.expected.end()) seen.push_back(message);
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(messages.back(), c.expected.back());
    // The two closing lines exclude each other, so the one not expected must not appear anywhere,
    // not even earlier in the log.
    EXPECT_THAT(messages, Not(Contains(c.expected.back() == skipped ? passed : skipped)));
  }
}

// The road's own harness over a repository whose toolchain no discovery
// turn ever records: nine runs stop at the toolchain check, so no command
// runs in any container, and the node closes as skipped.
TEST(PrebuildValidationNode, TheRoadsHarnessNeverGivenAToolchainSkips) {
  // NodeWorld is not used here, because its factory would put the scripted harness in place of the
  // real one.
  rirorer::testing::TempDir work;
  auto agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  auto manager = std::make_shared<rirorer::testing::FakeDevContainerManager>();
  manager->add_repo("inventory-api", "/w/inventory-api", "/workspaces/inventory-api");
  ProcessRegistry registry;
  PrebuildValidationNode node(agent, manager, work.str(), prebuild_validation_harness_factory(), registry);
  LogCapture node_log(kNodeLogger);
  // The harness logs under its own name, so a second capture is needed, opened at the DEBUG_UI
  // level.
  LogCapture harness_log("rirorer.workflow.node_action.devcontainer.prebuild_validation_harness", logging::DEBUG_UI);

  node.invoke(FixTaskState{});

  const std::vector<std::string> harness_messages = harness_log.messages();
  // One such line per run: the first run and the eight that follow a discovery turn make nine. The
  // agent's default result records no toolchain, so the answer never changes.
  EXPECT_EQ(std::count(harness_messages.begin(), harness_messages.end(),
                       "PrebuildValidationHarness: toolchain missing for ['inventory-api']"),
            9);
  EXPECT_EQ(std::count_if(harness_messages.begin(), harness_messages.end(),
                          [](const std::string& message) { return message.find("VALIDATING") != std::string::npos; }),
            0);
  // Waiting for the build is the only call that reaches the manager, which shows that no command
  // was sent to a container.
  EXPECT_THAT(manager->calls(), ElementsAre("wait_for_build 10800.0"));
  EXPECT_EQ(agent->calls.size(), 8u);
  const std::vector<std::string> messages = node_log.messages();
  EXPECT_THAT(messages, Contains(marked("DISCOVERY SKIPPED retries exhausted")));
  EXPECT_EQ(messages.back(), marked("SKIPPED (advisory \u2014 nothing validated)"));
  // The search is for a part of a line, so it rules out the harness's passed line as well as the
  // passed closing line.
  EXPECT_THAT(messages, Not(Contains(::testing::HasSubstr("PASSED"))));
}

// Without repositories the run counts as green with nothing validated. The node therefore needs no
// discovery and no turn, logs no per-repository summary, and closes as skipped after one run.
TEST(PrebuildValidationNode, TheRoadsHarnessWithoutRepositoriesSkips) {
  rirorer::testing::TempDir work;
  auto agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  ProcessRegistry registry;
  PrebuildValidationNode node(agent, std::make_shared<rirorer::testing::FakeDevContainerManager>(), work.str(),
                              prebuild_validation_harness_factory(), registry);
  LogCapture log(kNodeLogger);
  const FixTaskState update = node.invoke(FixTaskState{});
  EXPECT_FALSE(update.ai_result_changes.has_value());
  EXPECT_TRUE(agent->calls.empty());
  EXPECT_THAT(log.messages(),
              ElementsAre(marked("START"), marked("WAIT FOR DEVCONTAINER BUILD"), marked("HARNESS RUN (attempt 1/9)"),
                          marked("HARNESS SKIPPED (nothing validated)"), marked("OUTCOME GATE"),
                          marked("SKIPPED (advisory \u2014 nothing validated)")));
  // The test appends no entry itself, so this one was recorded during invoke. It is also what
  // keeps the outcome gate from reporting a missing entry and starting a fix turn.
  EXPECT_EQ(context::read_progress_entries(work.path() / ".pelverin", "pre_build_validation").size(), 1u);
}

// The harness gets its classifier as a callback in the request, so a run can ask the agent for a
// verdict while it is still going on.
TEST(PrebuildValidationNode, TheHarnessClassifiesThroughAReadOnlyTurnThatLeavesTheUpdateAlone) {
  NodeWorld world;
  world.script->runs = {failed_run("test", FailureClass::PREEXISTING)};
  std::vector<FailureClassAnswer> verdicts;
  // The record is handed in as a code error and the agent's reply says preexisting, so the
  // collected verdict must come from the reply and not from the record.
  world.script->on_run = [&](const HarnessRequest& request, int) {
    verdicts.push_back(request.classify_failure(
        {.step = "test", .repo_name = "api", .command = "npm test", .exit_code = 1,
         .failure_class = FailureClass::CODE_ERROR}));
  };
  // The verdict is read from this text; the same text would appear in the update if the
  // classification turn were treated as a fix.
  world.agent->result.ai_result_changes.ai_response = "FAILURE_CLASSIFICATION: preexisting";
  const FixTaskState update = world.node().invoke(FixTaskState{});
  EXPECT_THAT(verdicts, ElementsAre(FailureClassAnswer(FailureClass::PREEXISTING)));
  EXPECT_EQ(world.prompt_names(), std::vector<std::string>{"PRE_BUILD_VALIDATION_CLASSIFY_FAILURE"});
  // Classifying only judges the output, so the turn may not modify files, unlike the discovery
  // turns.
  EXPECT_EQ(world.agent->calls[0].run.modify_files_strategy, state::RirorerAgentModifyFileStrategy::DO_NOT_MODIFY);
  EXPECT_FALSE(update.ai_result_changes.has_value());
}

// The signal arrives while the harness is running. The node has to notice it once that run
// returns, before it answers the failure with a fix turn.
TEST(PrebuildValidationNode, AnExitRequestedDuringARunLeavesWithoutAnotherRunOrTurn) {
  NodeWorld world;
  world.script->runs = {failed_run("build", FailureClass::CODE_ERROR), green_run()};
  // The registry's handler is called directly, so no real signal reaches the test process.
  world.script->on_run = [&](const HarnessRequest&, int) { world.registry.handle_signal(SIGTERM); };
  auto node = world.node();
  try {
    node.invoke(FixTaskState{});
    // Reached only if invoke returns; without it, a node that ignored the request would pass this
    // part unnoticed.
    FAIL() << "the node went on";
  } catch (const ExitRequest& request) {
    EXPECT_EQ(request.signal, SIGTERM);
  }
  EXPECT_THAT(world.script->calls, ElementsAre("run"));
  EXPECT_TRUE(world.agent->calls.empty());
}

// Here the signal arrives during the fix turn. The turn is finished, but neither a new rerun
// anchor nor a second run follows, so the call list still holds the first run alone.
TEST(PrebuildValidationNode, AnExitRequestedDuringATurnLeavesBeforeTheNextRun) {
  NodeWorld world;
  world.script->runs = {failed_run("build", FailureClass::CODE_ERROR), green_run()};
  world.agent->on_run = [&](const data::Prompt&) { world.registry.handle_signal(SIGINT); };
  auto node = world.node();
  EXPECT_THROW(node.invoke(FixTaskState{}), ExitRequest);
  EXPECT_THAT(world.script->calls, ElementsAre("run"));
  EXPECT_EQ(world.agent->calls.size(), 1u);
}

// Both failures are beyond what the node can repair, so they must reach the caller and not be
// turned into an advisory outcome. Each block has its own world, so the two do not affect each
// other.
TEST(PrebuildValidationNode, ErrorsOfTheHarnessAndTheAgentPassUnchanged) {
  {
    NodeWorld world;
    // The callback throws during the run, so this world needs no scripted results.
    world.script->on_run = [](const HarnessRequest&, int) {
      throw StashRestoreError("could not restore the change of api from stash@{0}");
    };
    auto node = world.node();
    EXPECT_THROW(node.invoke(FixTaskState{}), StashRestoreError);
  }
  {
    NodeWorld world;
    world.script->runs = {discovery_run()};
    world.agent->failure = "agent crashed";
    auto node = world.node();
    EXPECT_THROW(node.invoke(FixTaskState{}), core::Error);
    // The crash comes in the discovery turn after the first run, and no rerun anchor is set for a
    // turn that did not complete.
    EXPECT_THAT(world.script->calls, ElementsAre("run"));
  }
}

}  // namespace
}  // namespace rirorer::workflow::node_action
