// The validation harness over the shared fake manager, a toolchain file in a
// temporary work folder and the real collaborators: its four exits with
// their progress entries and anchor, the "nothing validated" mark, the
// repository selection, the settings that reach the steps and the
// pre-warm, the baseline verifier, the worker's exit and the refused git
// commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "support/core/json_value.hpp"
#include "testing/fakes/support/core/fake_clock.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "workflow/context/pelverin_files.hpp"
#include "workflow/node_action/devcontainer/detail/prebuild_validation_harness_detail.hpp"
#include "workflow/node_action/devcontainer/prebuild_run_script.hpp"
#include "workflow/node_action/devcontainer/prebuild_validation_harness.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::workflow::node_action {
namespace {

using data::FailureClass;
using prebuild_test::scripted_exit;
using prebuild_test::step_marker;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// LogCapture is opened on this name, so it must equal the logger the harness writes to. The
// expectations that list the exact messages would otherwise see an empty capture.
constexpr const char* harness_logger_name = "rirorer.workflow.node_action.devcontainer.prebuild_validation_harness";
// The five time limits all differ, so a limit handed to the wrong step shows up in the recorded
// call, such as 103 where 102 belongs.
constexpr PrebuildHarnessSettings harness_test_settings{.build_step_timeout = 101,
                                                        .project_test_timeout = 102,
                                                        .ci_test_timeout = 103,
                                                        .lint_timeout = 104,
                                                        .container_prewarm_concurrency = 2,
                                                        .container_prewarm_timeout = 105};

// The extra text lands inside the same section, after the Lint line. It has to end with a newline
// when another section is appended, or the next "## " heading would not start its own line.
std::string toolchain_section(const std::string& repo, const std::string& extra = "") {
  return "## " + repo + "\n- Build: make build\n- Test: make test\n- CI-Test: make ci\n- Lint: make lint\n" + extra;
}

// A work folder, the fake manager with the given repositories and their scripted runs.
struct HarnessWorld {
  // The repositories are registered first and the script then hooks into the same manager. The
  // toolchain file is not written here, so a test with repositories calls write_toolchains before
  // it runs the harness.
  explicit HarnessWorld(const std::vector<std::string>& repos) {
    for (const auto& repo : repos) manager->add_repo(repo);
    script.install(*manager);
  }
  void write_toolchains(const std::string& content) const { workdir.write(".pelverin/toolchain.md", content); }
  // The clock is overwritten whatever the caller passed, and it points into this world, so the
  // world must outlive the harness. A test that passes its own options replaces the whole default
  // and has to name the settings again. Each call builds a new harness. A test about what carries
  // over from one run to the next must therefore keep one in a variable.
  PrebuildValidationHarness harness(PrebuildValidationHarnessOptions options = {.settings = harness_test_settings}) {
    options.clock = &clock;
    return PrebuildValidationHarness(manager, workdir.str(), std::move(options));
  }
  // Reads the entries back from the work folder rather than from the result, so these checks cover
  // what was really written to disk. A run that wrote nothing yields an empty list.
  std::vector<core::Json> entries() const {
    return context::read_progress_entries(workdir.path() / ".pelverin", "pre_build_validation");
  }
  // The commands run in the containers, without bring-ups.
  std::vector<std::string> runs() const { return script.runs(); }

  rirorer::testing::TempDir workdir;
  rirorer::testing::FakeClock clock;
  std::shared_ptr<rirorer::testing::FakeDevContainerManager> manager =
      std::make_shared<rirorer::testing::FakeDevContainerManager>();
  prebuild_test::RunScript script;
};

// The repository's container does not come up.
void fail_bring_up(rirorer::testing::FakeDevContainerManager& manager, const std::string& repo) {
  // The entry gives an exit code and a reason but no failure class. The harness derives that
  // itself: the repository ends PARKED with ENV_BLOCKED and the command "(container startup)".
  manager.readiness_failures[repo] = {
      .exit_code = 1, .repo = repo, .output_tail = "up failed", .failure_reason = "devcontainer_up_failed"};
}

// Joins name and status into one string, such as "web FAILED", and keeps the order of the
// summaries, so one ElementsAre checks names, statuses and order together.
std::vector<std::string> summary_names(const data::HarnessRunResult& result) {
  std::vector<std::string> names;
  for (const auto& summary : result.repo_summaries) names.push_back(summary.repo_name + " " + summary.status);
  return names;
}

TEST(PrebuildValidationHarness, NoConfiguredRepositoriesIsAllGreenButValidatesNothing) {
  // No toolchain file exists either, yet needs_discovery stays false below: with no repositories
  // the run ends before the toolchain check.
  HarnessWorld world({});
  rirorer::testing::LogCapture log(harness_logger_name, logging::DEBUG_UI);

  const auto result = world.harness().run();

  EXPECT_TRUE(result.all_green);
  // all_green alone does not prove that anything was checked. A caller that needs this has to read
  // both flags, because an empty run sets both.
  EXPECT_TRUE(result.nothing_validated);
  EXPECT_FALSE(result.needs_discovery);
  EXPECT_FALSE(result.failure);
  EXPECT_FALSE(result.failed_step);
  EXPECT_THAT(result.repo_summaries, IsEmpty());
  // The match is exact and includes the level, so any further line captured from this logger would
  // fail the test.
  EXPECT_THAT(log.logged_lines(), ElementsAre(rirorer::testing::LoggedLine{
                                      logging::WARN_UI, "PrebuildValidationHarness: no configured repos"}));
  EXPECT_THAT(world.manager->calls(), IsEmpty());
  const auto entries = world.entries();
  // This exit still leaves a progress entry, unlike the exit for a missing toolchain, which leaves
  // none.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["harness_run_id"], result.harness_run_id);
  EXPECT_EQ(entries[0]["validation"].dump(), R"({"build":"skipped","lint":"skipped"})");
  EXPECT_EQ(entries[0]["per_repo"], core::Json::object());
  EXPECT_FALSE(entries[0].contains("failure"));
}

TEST(PrebuildValidationHarness, AMissingToolchainStopsBeforeAnyContainerAndWritesNothing) {
  HarnessWorld world({"api", "web"});
  // Only web lacks a section. One gap is enough to stop the whole run, so api is not validated
  // either although its commands are known.
  world.write_toolchains(toolchain_section("api"));
  rirorer::testing::LogCapture log(harness_logger_name, logging::DEBUG_UI);

  const auto result = world.harness().run();

  EXPECT_TRUE(result.needs_discovery);
  EXPECT_FALSE(result.all_green);
  EXPECT_TRUE(result.nothing_validated);
  EXPECT_FALSE(result.failure);
  EXPECT_THAT(result.repo_summaries, IsEmpty());
  EXPECT_THAT(log.messages(), ElementsAre(step_marker("TOOLCHAIN CHECK"),
                                          "PrebuildValidationHarness: toolchain missing for ['web']"));
  // The manager's calls include the bring-ups, which runs() leaves out, so an empty list also
  // proves that no pre-warm was started.
  EXPECT_THAT(world.manager->calls(), IsEmpty());
  // Looks for the file itself instead of counting entries, because an empty list could not tell a
  // missing file from one without entries.
  EXPECT_FALSE(std::filesystem::exists(world.workdir.path() / ".pelverin/progress.json"));
}

TEST(PrebuildValidationHarness, ASurfacedFailureIsReportedWrittenAndLeavesTheAnchor) {
  HarnessWorld world({"api", "web"});
  world.write_toolchains(toolchain_section("api") + toolchain_section("web"));
  // Scripts one command of one repository. The commands without an answer succeed, which is why
  // api ends VALIDATED.
  world.script.answer("web", "make test", scripted_exit(1, "2 failing"));
  auto harness = world.harness();
  // The anchor names a step and a repository. It skips the steps before "test" for web alone,
  // while api still runs from its build.
  harness.set_rerun_from("test", "web");
  rirorer::testing::LogCapture log(harness_logger_name, logging::DEBUG_UI);

  const auto result = harness.run();

  EXPECT_FALSE(result.all_green);
  EXPECT_FALSE(result.needs_discovery);
  EXPECT_FALSE(result.nothing_validated);
  EXPECT_EQ(result.failed_step, "test");
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->repo_name, "web");
  EXPECT_EQ(result.failure->failure_class, FailureClass::CODE_ERROR);
  // The failure in web does not cut api short: both repositories get a summary, and api's is a
  // finished validation.
  EXPECT_THAT(summary_names(result), ElementsAre("api VALIDATED", "web FAILED"));
  EXPECT_THAT(log.messages(), ElementsAre(step_marker("VALIDATING 2 repos in parallel (build -> test -> lint per "
                                                      "repo, interleaved): ['api', 'web']")));
  const auto entries = world.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["harness_run_id"], result.harness_run_id);
  EXPECT_EQ(entries[0]["failure"]["repo_name"], "web");
  EXPECT_EQ(entries[0]["failure"]["failure_class"], "code_error");
  // The count is 1 although the scripted output says "2 failing", so it is not taken from the text
  // of the output.
  EXPECT_EQ(entries[0]["tests"]["failed"], 1);

  // The anchor still skips web's build in the next run.
  world.script.clear_runs();
  const auto again = harness.run();
  // api has nothing left to run because its steps passed in the first run. web skips its build
  // through the anchor and stops at make test, whose scripted failure survives clear_runs.
  EXPECT_THAT(world.runs(), ElementsAre("web: make test"));
  EXPECT_NE(again.harness_run_id, result.harness_run_id);
  // The second run adds its own entry under a new run id instead of replacing the first one.
  EXPECT_EQ(world.entries().size(), 2u);
}

TEST(PrebuildValidationHarness, AnAllGreenRunClearsTheAnchorAndKeepsTheCache) {
  HarnessWorld world({"api"});
  world.write_toolchains(toolchain_section("api"));
  auto harness = world.harness();
  // Anchoring at lint skips the build and test commands but not the CI test, so the run below
  // starts with make ci.
  harness.set_rerun_from("lint", "api");

  const auto result = harness.run();

  EXPECT_TRUE(result.all_green);
  EXPECT_FALSE(result.nothing_validated);
  EXPECT_FALSE(result.failure);
  EXPECT_FALSE(result.failed_step);
  EXPECT_THAT(summary_names(result), ElementsAre("api VALIDATED"));
  EXPECT_THAT(world.runs(), ElementsAre("api: make ci", "api: make lint"));
  const auto entries = world.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].contains("failure"));
  // Steps skipped through the anchor are listed as cached, although this harness has not run them.
  EXPECT_EQ(entries[0]["per_repo"]["api"]["cached_steps"].dump(), R"(["build","test"])");

  // No anchor any more: the build and test run; the CI test and lint are cached.
  world.script.clear_runs();
  EXPECT_TRUE(harness.run().all_green);
  // Build and test were skipped in the first run, so no pass of theirs is remembered and they run
  // now. Had the anchor survived, it would have skipped them again and the list would be empty.
  EXPECT_THAT(world.runs(), ElementsAre("api: make build", "api: make test"));
}

TEST(PrebuildValidationHarness, WithoutAClassifierAParkedBringUpFailureIsSurfacedAndValidatesNothing) {
  HarnessWorld world({"api"});
  // The Deps-Check gives the harness a command that precedes the build, so the empty list of runs
  // below also shows that it is not tried without a container.
  world.write_toolchains(toolchain_section("api", "- Deps-Check: npm ci\n"));
  fail_bring_up(*world.manager, "api");

  const auto result = world.harness().run();

  EXPECT_FALSE(result.all_green);
  EXPECT_FALSE(result.needs_discovery);
  EXPECT_TRUE(result.nothing_validated);
  // A container that does not come up has no step of its own and is reported under the build.
  EXPECT_EQ(result.failed_step, "build");
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->command, "(container startup)");
  EXPECT_EQ(result.failure->failure_class, FailureClass::ENV_BLOCKED);
  EXPECT_THAT(summary_names(result), ElementsAre("api PARKED"));
  EXPECT_THAT(world.runs(), IsEmpty());
  EXPECT_EQ(world.entries().at(0)["failure"]["failure_class"], "env_blocked");
}

TEST(PrebuildValidationHarness, ARunWhoseEveryRepositoryIsParkedIsNotGreenAndValidatesNothing) {
  HarnessWorld world({"api", "web"});
  world.write_toolchains(toolchain_section("api") + toolchain_section("web"));
  fail_bring_up(*world.manager, "api");
  world.script.answer("web", "make lint", scripted_exit(1, "style"));
  auto harness = world.harness({.classify_failure =
                                    [](const data::StepFailureContext& failure) -> FailureClassAnswer {
                                      // The answer may be a class name as text or a FailureClass
                                      // value, and both forms are used here. The text
                                      // "preexisting" has to arrive as FailureClass::PREEXISTING.
                                      // The lambda spells out its return type because the two
                                      // returns differ in type.
                                      if (failure.repo_name == "web") return std::string("preexisting");
                                      return failure.failure_class;
                                    },
                                .settings = harness_test_settings});

  const auto result = harness.run();

  EXPECT_FALSE(result.all_green);
  EXPECT_FALSE(result.needs_discovery);
  // web ran all four of its commands, yet nothing counts as validated: the mark depends on how the
  // repositories ended, not on whether commands ran.
  EXPECT_TRUE(result.nothing_validated);
  // The blocking lint failure came first and was reclassified; every failure ended parked.
  EXPECT_EQ(result.failed_step, "lint");
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->repo_name, "web");
  EXPECT_EQ(result.failure->failure_class, FailureClass::PREEXISTING);
  EXPECT_THAT(summary_names(result), ElementsAre("api PARKED", "web PARKED"));
  // The other repository was validated normally meanwhile; api ran nothing.
  EXPECT_THAT(world.runs(), ElementsAre("web: make build", "web: make test", "web: make ci", "web: make lint"));
}

struct SelectionCase {
  const char* name;
  std::vector<std::string> manager_repos;
  std::vector<std::string> selection;
  std::vector<std::string> validated;
  // Expected messages that carry the harness prefix, in order. Step markers are filtered out, so
  // an empty list means that the selection itself logged nothing.
  std::vector<std::string> lines;
  // Makes gtest print the case name in a failure message rather than the raw bytes of the struct.
  friend std::ostream& operator<<(std::ostream& os, const SelectionCase& c) { return os << c.name; }
};

class HarnessSelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(HarnessSelectionTest, ValidatesTheSelectedRepositories) {
  const auto& c = GetParam();
  HarnessWorld world(c.manager_repos);
  std::string toolchains;
  // Repositories outside the selection get a section too. In the last case the run falls back to
  // all of them, and a missing section would end it at the toolchain check without summaries.
  for (const auto& repo : c.manager_repos) toolchains += toolchain_section(repo);
  world.write_toolchains(toolchains);
  rirorer::testing::LogCapture log(harness_logger_name, logging::DEBUG_UI);

  const auto result = world.harness({.selected_repo_names = c.selection, .settings = harness_test_settings}).run();

  std::vector<std::string> validated;
  for (const auto& summary : result.repo_summaries) validated.push_back(summary.repo_name);
  EXPECT_EQ(validated, c.validated);
  std::vector<std::string> selection_lines;
  for (const auto& message : log.messages())
    if (message.starts_with("PrebuildValidationHarness: ")) selection_lines.push_back(message);
  EXPECT_EQ(selection_lines, c.lines);
}

// The match works in one direction. The selection "api" picks "org/api" through its bare name, but
// "org/api" does not pick "api". A selection that matches nothing widens to all repositories with
// a message instead of validating none.
INSTANTIATE_TEST_SUITE_P(
    Selections, HarnessSelectionTest,
    ::testing::Values(
        SelectionCase{"empty_selection_takes_all", {"org/api", "org/web"}, {}, {"org/api", "org/web"}, {}},
        SelectionCase{"bare_name_picks_the_full_name",
                      {"org/api", "org/web"},
                      {"api"},
                      {"org/api"},
                      {"PrebuildValidationHarness: scoped repos for validation: ['org/api']"}},
        SelectionCase{"full_name_never_picks_a_bare_one",
                      {"api", "web"},
                      {"org/api"},
                      {"api", "web"},
                      {"PrebuildValidationHarness: repo selection did not match devcontainer names; validating all "
                       "repos"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrebuildValidationHarness, TheContainerStatusesAreTakenBeforeThePrewarm) {
  HarnessWorld world({"api"});
  world.write_toolchains(toolchain_section("api"));
  world.harness().run();
  const auto entries = world.entries();
  ASSERT_EQ(entries.size(), 1u);
  // The entry says the container is down while the manager's state after the run says it is up, so
  // the status was copied before the bring-up. Taking it later would turn this value to true.
  EXPECT_EQ(entries[0]["devcontainer_status"]["api"]["container_up"], false);
  EXPECT_EQ(entries[0]["devcontainer_status"]["api"]["repo_name"], "api");
  EXPECT_TRUE(world.manager->get_state("api")->fields().container_up);
}

TEST(PrebuildValidationHarness, EachSettingReachesItsStepAndThePrewarm) {
  HarnessWorld world({"api"});
  world.write_toolchains(toolchain_section("api", "- Deps-Check: npm ci\n"));
  world.harness().run();
  // The full list pins the order as well as the limits: bring-up, dependency check, build, test,
  // CI test, lint. The dependency check has no setting of its own and shares the build limit of
  // 101.
  EXPECT_THAT(world.manager->calls(),
              ElementsAre("ensure_container_ready api 105.0", "run_in_repo api npm ci 101 ",
                          "run_in_repo api make build 101 ", "run_in_repo api make test 102 ",
                          "run_in_repo api make ci 103 ", "run_in_repo api make lint 104 "));
}

struct LintTimeoutCase {
  const char* name;
  const char* value;  // null: unset
  int seconds;
  friend std::ostream& operator<<(std::ostream& os, const LintTimeoutCase& c) { return os << c.name; }
};

class HarnessLintTimeoutTest : public ::testing::TestWithParam<LintTimeoutCase> {};

TEST_P(HarnessLintTimeoutTest, BoundsTheLintStep) {
  const auto& c = GetParam();
  // Has to be in place before the settings are read below. A null value stands for a variable that
  // is not set.
  rirorer::testing::ScopedEnv lint_timeout("PREBUILD_LINT_TIMEOUT_SECONDS", c.value);
  HarnessWorld world({"api"});
  world.write_toolchains(toolchain_section("api"));
  // Uses the function that reads the environment on each call. prebuild_harness_settings keeps its
  // first values for the whole process, so it would give every case the same limit.
  world.harness({.settings = read_prebuild_harness_settings()}).run();
  EXPECT_THAT(world.manager->calls(), Contains("run_in_repo api make lint " + std::to_string(c.seconds) + " "));
}

// Anything but a positive number falls back to 300 seconds: "0" and "-5" do so just like "soon" or
// an empty value. Zero therefore cannot be used to switch the limit off.
INSTANTIATE_TEST_SUITE_P(Values, HarnessLintTimeoutTest,
                         ::testing::Values(LintTimeoutCase{"unset", nullptr, 300}, LintTimeoutCase{"empty", "", 300},
                                           LintTimeoutCase{"zero", "0", 300}, LintTimeoutCase{"negative", "-5", 300},
                                           LintTimeoutCase{"not_a_number", "soon", 300},
                                           LintTimeoutCase{"six_hundred", "600", 600}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SettingCase {
  const char* variable;
  // A pointer to a member lets one test body read and write whichever field the case names,
  // through settings.*c.field.
  int PrebuildHarnessSettings::*field;
  int default_value;
  friend std::ostream& operator<<(std::ostream& os, const SettingCase& c) { return os << c.variable; }
};

class HarnessSettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(HarnessSettingTest, ReadsItsVariableOrKeepsItsDefault) {
  const auto& c = GetParam();
  PrebuildHarnessSettings unset_settings;
  {
    // The inner scope ends this override before the next one starts, so the two do not overlap on
    // the same variable.
    rirorer::testing::ScopedEnv unset(c.variable, nullptr);
    unset_settings = read_prebuild_harness_settings();
  }
  EXPECT_EQ(unset_settings.*c.field, c.default_value);
  // The spaces around the number are deliberate: the value must still be read as 4321.
  rirorer::testing::ScopedEnv set(c.variable, " 4321 ");
  PrebuildHarnessSettings settings = read_prebuild_harness_settings();
  EXPECT_EQ(settings.*c.field, 4321);
  // Puts the default back into the one field under test. The whole structs can then be compared,
  // and a variable that also changed another field would break the equality.
  settings.*c.field = c.default_value;
  EXPECT_EQ(settings, unset_settings);  // no other field moved
}

// The last default is taken from CONTAINER_READY_TIMEOUT() rather than written as a number, so the
// pre-warm limit is checked against the limit of the container service.
INSTANTIATE_TEST_SUITE_P(
    Variables, HarnessSettingTest,
    ::testing::Values(
        SettingCase{"PREBUILD_BUILD_TIMEOUT_SECONDS", &PrebuildHarnessSettings::build_step_timeout, 1800},
        SettingCase{"PREBUILD_TEST_TIMEOUT_SECONDS", &PrebuildHarnessSettings::project_test_timeout, 1800},
        SettingCase{"PREBUILD_CI_TEST_TIMEOUT_SECONDS", &PrebuildHarnessSettings::ci_test_timeout, 3600},
        SettingCase{"PREBUILD_LINT_TIMEOUT_SECONDS", &PrebuildHarnessSettings::lint_timeout, 300},
        SettingCase{"PREBUILD_PREWARM_CONCURRENCY", &PrebuildHarnessSettings::container_prewarm_concurrency, 2},
        SettingCase{"PREBUILD_CONTAINER_PREWARM_TIMEOUT_SECONDS",
                    &PrebuildHarnessSettings::container_prewarm_timeout,
                    services::devcontainer::CONTAINER_READY_TIMEOUT()}),
    [](const auto& info) { return std::string(info.param.variable); });

TEST(PrebuildHarnessSettings, AreReadOnceAndKeptForTheProcess) {
  const PrebuildHarnessSettings first = prebuild_harness_settings();
  // Adding one to the kept value guarantees a different number, whatever the environment of the
  // test process holds.
  rirorer::testing::ScopedEnv changed("PREBUILD_LINT_TIMEOUT_SECONDS",
                                      std::to_string(first.lint_timeout + 1).c_str());
  EXPECT_EQ(prebuild_harness_settings(), first);
  EXPECT_EQ(CONTAINER_PREWARM_TIMEOUT(), first.container_prewarm_timeout);
  // Proves that the changed variable is visible to a fresh read. Without this, the equality above
  // could hold merely because the change had no effect.
  EXPECT_EQ(read_prebuild_harness_settings().lint_timeout, first.lint_timeout + 1);
}

TEST(PrebuildValidationHarness, ConcurrencyOneBringsTheContainersUpOneByOne) {
  HarnessWorld world({"api", "web", "db"});
  world.write_toolchains(toolchain_section("api") + toolchain_section("web") + toolchain_section("db"));
  // One thread bringing up every container cannot bring up two at once.
  std::mutex mutex;
  std::vector<std::string> brought_up;
  std::set<std::thread::id> bring_up_threads;
  world.manager->on_ensure_container_ready = [&](const std::string& repo_name) {
    // The callback runs on the threads that bring containers up. If the limit were not respected,
    // several could enter at once, so the lock keeps the two containers intact and the test fails
    // on its expectations instead of on a data race.
    std::lock_guard lock(mutex);
    brought_up.push_back(repo_name);
    bring_up_threads.insert(std::this_thread::get_id());
  };
  PrebuildHarnessSettings settings = harness_test_settings;
  settings.container_prewarm_concurrency = 1;
  // The bring-up lines come from the pre-warmer's own logger, so the capture used in the other
  // tests would miss them.
  rirorer::testing::LogCapture log("rirorer.workflow.node_action.devcontainer.container_prewarmer", logging::DEBUG_UI);

  EXPECT_TRUE(world.harness({.settings = settings}).run().all_green);

  // The containers come up in the order in which they were added: web before db, not sorted by
  // name.
  EXPECT_THAT(brought_up, ElementsAre("api", "web", "db"));
  EXPECT_EQ(bring_up_threads.size(), 1u);
  EXPECT_THAT(log.messages(), ElementsAre(step_marker("BRINGING UP 3 containers (concurrency=1)"),
                                          step_marker("CONTAINER READY repo=api"),
                                          step_marker("CONTAINER READY repo=web"),
                                          step_marker("CONTAINER READY repo=db")));
}

TEST(PrebuildValidationHarness, TheBaselineVerifierIsInstalledOnlyWithARepositoryLookup) {
  for (const bool with_lookup : {true, false}) {
    SCOPED_TRACE(with_lookup ? "with a lookup" : "without a lookup");
    HarnessWorld world({"api"});
    world.write_toolchains(toolchain_section("api"));
    // A failing CI test is what makes the harness ask for the repository manager. With a green run
    // the list of lookups would stay empty in both rounds.
    world.script.answer("api", "make ci", scripted_exit(1, "1 failing"));
    std::vector<std::string> looked_up;
    PrebuildValidationHarnessOptions options{.settings = harness_test_settings};
    if (with_lookup)
      options.get_repo_manager = [&](const std::string& repo) -> std::shared_ptr<RepoManager> {
        looked_up.push_back(repo);
        // With no manager to work with, the baseline cannot excuse the failure, so the outcome
        // below is the same in both rounds and only the lookup differs.
        return nullptr;
      };

    const auto result = world.harness(std::move(options)).run();

    EXPECT_EQ(looked_up, with_lookup ? std::vector<std::string>{"api"} : std::vector<std::string>{});
    EXPECT_EQ(world.entries().at(0)["ci_tests"]["outcome"], "fail");
    // A failing CI test is reported under "test", the same name that a failing project test gets.
    EXPECT_EQ(result.failed_step, "test");
  }
}

TEST(PrebuildValidationHarness, AnExitRequestedDuringAStepRunsNoFurtherCommandAndLeaves) {
  HarnessWorld world({"api"});
  world.write_toolchains(toolchain_section("api"));
  std::stop_source exit_source;
  // The stop is requested while the build command is being answered, so the build still completes
  // and the harness must notice the request before it starts make test.
  world.script.on_run = [&](const std::string&, const std::string& command) {
    if (command == "make build") exit_source.request_stop();
  };
  auto harness = world.harness({.settings = harness_test_settings, .exit_token = exit_source.get_token()});

  // The run leaves by exception and returns no result, so a caller has to expect ExitRequest
  // whenever it passes an exit token.
  EXPECT_THROW(harness.run(), ExitRequest);

  EXPECT_THAT(world.runs(), ElementsAre("api: make build"));
  // Leaving this way also skips the progress entry, so an interrupted run is not recorded as a
  // failed or green one.
  EXPECT_THAT(world.entries(), IsEmpty());
}

TEST(PrebuildValidationHarness, AnExitRequestedDuringAFailingCiTestSetsNoChangeAsideForTheBaseline) {
  HarnessWorld world({"api"});
  world.write_toolchains(toolchain_section("api"));
  world.script.answer("api", "make ci", scripted_exit(1, "1 failing"));
  std::stop_source exit_source;
  // The request arrives during the command whose failure would otherwise start the baseline check.
  world.script.on_run = [&](const std::string&, const std::string& command) {
    if (command == "make ci") exit_source.request_stop();
  };
  std::vector<std::string> looked_up;
  auto harness = world.harness({.get_repo_manager = [&](const std::string& repo) -> std::shared_ptr<RepoManager> {
                                  looked_up.push_back(repo);
                                  return nullptr;
                                },
                                .settings = harness_test_settings,
                                .exit_token = exit_source.get_token()});

  EXPECT_THROW(harness.run(), ExitRequest);

  // The same failing CI test leads to one lookup when no exit is requested. The empty list shows
  // that the request is honoured before the baseline work begins.
  EXPECT_THAT(looked_up, IsEmpty());
  EXPECT_THAT(world.runs(), ElementsAre("api: make build", "api: make test", "api: make ci"));
}

TEST(PrebuildValidationHarness, GitCommandsThatWouldDropTheChangeAreRefusedAsRecipeErrors) {
  HarnessWorld world({"api", "web", "docs"});
  // Three variants: a refused command as the dependency check, a refused command at the front of a
  // compound test command, and a harmless git status in the same position. The last one shows that
  // a command is not refused just for using git.
  world.write_toolchains(toolchain_section("api", "- Deps-Check: git clean -fdx\n") +
                         "## web\n- Build: make build\n- Test: git stash && npm test\n- CI-Test: none\n"
                         "- Lint: make lint\n" +
                         "## docs\n- Build: none\n- Test: git status && npm test\n- CI-Test: none\n- Lint: none\n");

  const auto result = world.harness().run();

  // Goes through all calls to the manager, because a refused command must be stopped before it
  // reaches a container and not merely reported as failed.
  for (const auto& call : world.manager->calls()) {
    EXPECT_THAT(call, Not(::testing::HasSubstr("git clean")));
    EXPECT_THAT(call, Not(::testing::HasSubstr("git stash")));
  }
  EXPECT_THAT(world.runs(), Contains("docs: git status && npm test"));
  // The summaries come as api, docs, web although the repositories were added as api, web, docs.
  // The indexes below follow this order: 0 is api and 2 is web.
  EXPECT_THAT(summary_names(result), ElementsAre("api FAILED", "docs VALIDATED", "web FAILED"));
  // The refused command was the dependency check, but it counts as a failure of the build.
  EXPECT_EQ(result.repo_summaries[0].failures, std::vector<std::string>{"build=recipe_error"});
  EXPECT_EQ(result.repo_summaries[2].failures, std::vector<std::string>{"test=recipe_error"});
  ASSERT_TRUE(result.failure);
  // Both api and web failed with a recipe error, and the one reported for the run is api's.
  EXPECT_EQ(result.failure->repo_name, "api");
  EXPECT_EQ(result.failure->failure_class, FailureClass::RECIPE_ERROR);
  EXPECT_EQ(result.failure->output_tail,
            "[pre-build validation] refusing to run non-executable deps-check command for api: Git `clean` operations "
            "are not allowed from agent shell tools. Commit, amend, and push operations are handled by the workflow "
            "nodes. Command: git clean -fdx");
}

TEST(HarnessNames, BareNameAndContainerStatuses) {
  EXPECT_EQ(detail::_bare_repo_name("org/api"), "api");
  EXPECT_EQ(detail::_bare_repo_name("api"), "api");
  // A trailing slash leaves an empty bare name; the function does not fall back to the full name.
  EXPECT_EQ(detail::_bare_repo_name("org/"), "");
  rirorer::testing::FakeDevContainerManager manager;
  // Without repositories the result is an empty object and not null, so it can be stored and
  // searched like a filled one.
  EXPECT_EQ(detail::_manager_repo_statuses(manager), core::Json::object());
  manager.add_repo("api");
  const core::Json statuses = detail::_manager_repo_statuses(manager);
  ASSERT_TRUE(statuses.contains("api"));
  // Pins the number of fields in a status. A field added to or removed from it has to be matched
  // here.
  EXPECT_EQ(statuses["api"].size(), 9u);
}

}  // namespace
}  // namespace rirorer::workflow::node_action
