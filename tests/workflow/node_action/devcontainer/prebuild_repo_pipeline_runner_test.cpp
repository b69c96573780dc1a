// The repository pipelines over the real step executor and the shared fake
// manager with scripted runs: the order of the steps and their budgets, the
// early ends, the refusals, the CI outcomes, the summaries, the failure
// ranking, the crash of a pipeline and the pool's order of results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "workflow/node_action/devcontainer/ci_baseline_verifier.hpp"
#include "workflow/node_action/devcontainer/prebuild_repo_pipeline_runner.hpp"
#include "workflow/node_action/devcontainer/prebuild_run_script.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::workflow::node_action {
namespace {

using data::FailureClass;
using prebuild_test::scripted_exit;
using prebuild_test::full_toolchain;
using prebuild_test::step_marker;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* pipeline_logger_name = "rirorer.workflow.node_action.devcontainer.prebuild_repo_pipeline_runner";
constexpr PipelineTimeouts pipeline_budgets{.build = 11, .project_test = 12, .ci_test = 13, .lint = 14};

// The fake manager with the given repositories, its scripted runs and a runner over the real executor.
struct PipelineWorld {
  explicit PipelineWorld(const std::vector<std::string>& repos, std::stop_token exit_token = {})
      : manager(std::make_shared<rirorer::testing::FakeDevContainerManager>()),
        executor(std::make_shared<PrebuildStepExecutor>(manager)),
        runner(executor, pipeline_budgets, std::move(exit_token)) {
    for (const auto& repo : repos) manager->add_repo(repo);
    script.install(*manager);
  }
  std::vector<data::RepoPipelineResult> run(const ToolchainMap& toolchains, const PrewarmFailures& failures = {}) {
    return runner.run(toolchains, failures);
  }

  std::shared_ptr<rirorer::testing::FakeDevContainerManager> manager;
  prebuild_test::RunScript script;
  std::shared_ptr<PrebuildStepExecutor> executor;
  RepoPipelineRunner runner;
};

// "step=class exit=N" of each failure, in the order recorded.
std::vector<std::string> failure_texts(const data::RepoPipelineResult& result) {
  std::vector<std::string> texts;
  for (const auto& failure : result.failures)
    texts.push_back(failure->step + "=" + std::string(core::to_text(failure->failure_class)) +
                    " exit=" + std::to_string(failure->exit_code));
  return texts;
}

TEST(RepoPipelineRunner, RunsEveryStepInOrderWithItsOwnBudget) {
  PipelineWorld world({"api"});
  RepoToolchain toolchain = full_toolchain("api");
  toolchain.deps_check = "npm ci --dry-run";
  rirorer::testing::LogCapture log(pipeline_logger_name, logging::DEBUG_UI);

  const auto results = world.run({toolchain});

  EXPECT_THAT(world.manager->calls(),
              ElementsAre("run_in_repo api npm ci --dry-run 11 ", "run_in_repo api make build 11 ",
                          "run_in_repo api make test 12 ", "run_in_repo api make ci 13 ",
                          "run_in_repo api make lint 14 "));
  ASSERT_EQ(results.size(), 1u);
  const auto& result = results[0];
  EXPECT_EQ(result.repo_name, "api");
  EXPECT_EQ(result.build, "pass");
  EXPECT_EQ(result.test, "pass");
  EXPECT_EQ(result.lint, "pass");
  EXPECT_EQ(result.ci_outcome, "pass");
  EXPECT_EQ(result.tests_command, "make test");
  EXPECT_EQ(result.tests_summary, "ok");
  EXPECT_EQ(result.ci_command, "make ci");
  EXPECT_EQ(result.ci_summary, "ok");
  EXPECT_EQ(result.tests_failed, 0);
  EXPECT_THAT(result.cached_steps, IsEmpty());
  EXPECT_THAT(result.failures, IsEmpty());
  EXPECT_FALSE(result.failure);
  EXPECT_THAT(log.messages(), ElementsAre(step_marker("PIPELINE START repo=api"), step_marker("DEPS CHECK repo=api")));
}

TEST(RepoPipelineRunner, NoToolchainsGiveNoResultsAndRunNothing) {
  PipelineWorld world({"api"});
  EXPECT_THAT(world.run({}), IsEmpty());
  EXPECT_THAT(world.manager->calls(), IsEmpty());
}

TEST(RepoPipelineRunner, ResultsComeInTheToolchainsOrderWhenALaterRepositoryFinishesFirst) {
  PipelineWorld world({"api", "web"});
  std::mutex mutex;
  std::condition_variable changed;
  bool web_linted = false;
  bool waited_for_web = false;
  world.script.on_run = [&](const std::string& repo, const std::string& command) {
    std::unique_lock lock(mutex);
    if (repo == "web" && command == "make lint") {
      web_linted = true;
      changed.notify_all();
    }
    if (repo == "api" && command == "make build")
      waited_for_web = changed.wait_for(lock, std::chrono::seconds(10), [&] { return web_linted; });
  };

  const auto results = world.run({full_toolchain("api"), full_toolchain("web")});

  EXPECT_TRUE(waited_for_web);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].repo_name, "api");
  EXPECT_EQ(results[1].repo_name, "web");
  EXPECT_EQ(results[0].lint, "pass");
  EXPECT_EQ(results[1].lint, "pass");
}

struct PrewarmCase {
  const char* name;
  PrewarmFailure failure;
  int exit_code;
  FailureClass failure_class;
  friend std::ostream& operator<<(std::ostream& os, const PrewarmCase& c) { return os << c.name; }
};

class PipelinePrewarmFailureTest : public ::testing::TestWithParam<PrewarmCase> {};

TEST_P(PipelinePrewarmFailureTest, FailsTheBuildAndRunsNoCommandNotEvenTheDependencyCheck) {
  const auto& c = GetParam();
  PipelineWorld world({"api"});
  RepoToolchain toolchain = full_toolchain("api");
  toolchain.deps_check = "npm ci";

  const auto results = world.run({toolchain}, {{"api", c.failure}});

  EXPECT_THAT(world.manager->calls(), IsEmpty());
  const auto& result = results.at(0);
  EXPECT_EQ(result.build, "fail");
  EXPECT_EQ(result.test, "skipped");
  EXPECT_EQ(result.lint, "skipped");
  EXPECT_EQ(result.ci_outcome, "not_run");
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failure, result.failures[0]);
  EXPECT_EQ(*result.failure, (data::StepFailureContext{.step = "build",
                                                       .repo_name = "api",
                                                       .command = "(container startup)",
                                                       .exit_code = c.exit_code,
                                                       .output_tail = c.failure.output_tail,
                                                       .output_file = "",
                                                       .failure_class = c.failure_class}));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PipelinePrewarmFailureTest,
    ::testing::Values(PrewarmCase{"empty_failure", {}, 124, FailureClass::RECIPE_ERROR},
                      PrewarmCase{"bring_up_failed",
                                  {.exit_code = 1, .output_tail = "up failed", .failure_reason = "devcontainer_up_failed"},
                                  1,
                                  FailureClass::ENV_BLOCKED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RepoPipelineRunner, AFailingDependencyCheckWarnsFailsTheBuildAndRunsNothingElse) {
  PipelineWorld world({"api"});
  RepoToolchain toolchain = full_toolchain("api");
  toolchain.deps_check = "npm ci";
  world.script.answer("api", "npm ci", scripted_exit(1, "lock file out of date"));
  rirorer::testing::LogCapture log(pipeline_logger_name, logging::DEBUG_UI);

  const auto result = world.run({toolchain}).at(0);

  EXPECT_THAT(world.script.runs(), ElementsAre("api: npm ci"));
  EXPECT_EQ(result.build, "fail");
  EXPECT_EQ(result.test, "skipped");
  EXPECT_EQ(result.lint, "skipped");
  EXPECT_THAT(failure_texts(result), ElementsAre("build=code_error exit=1"));
  EXPECT_EQ(result.failure->command, "npm ci");
  EXPECT_EQ(result.failure->output_tail, "lock file out of date");
  EXPECT_THAT(log.messages(logging::WARN_UI),
              ElementsAre(step_marker("DEPS CHECK FAILED repo=api \u2014 the committed dependency manifest and lock "
                                      "file are out of sync; a clean CI install would not match the container")));
}

TEST(RepoPipelineRunner, APassingDependencyCheckLetsTheBuildGoOn) {
  PipelineWorld world({"api"});
  RepoToolchain toolchain = full_toolchain("api");
  toolchain.deps_check = "npm ci";
  const auto result = world.run({toolchain}).at(0);
  EXPECT_THAT(world.script.runs(),
              ElementsAre("api: npm ci", "api: make build", "api: make test", "api: make ci", "api: make lint"));
  EXPECT_EQ(result.build, "pass");
}

// A command the pipeline refuses: never run, a recipe error with the refusal text.
struct RefusalCase {
  const char* name;
  RepoToolchain toolchain;
  const char* failed_step;
  const char* label;        // the log line's label
  const char* step_text;    // the refusal text's step
  const char* command;
  const char* reason;       // as the log line gives it
  const char* text_reason;  // as the refusal text gives it, before its ". Command: "
  std::vector<std::string> runs;  // what still ran
  friend std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }
};

class PipelineRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PipelineRefusalTest, RefusesTheCommandWithoutRunningIt) {
  const auto& c = GetParam();
  PipelineWorld world({"api"});
  rirorer::testing::LogCapture log(pipeline_logger_name, logging::DEBUG_UI);

  const auto result = world.run({c.toolchain}).at(0);

  EXPECT_EQ(world.script.runs(), c.runs);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(*result.failure, (data::StepFailureContext{
                                 .step = c.failed_step,
                                 .repo_name = "api",
                                 .command = c.command,
                                 .exit_code = 1,
                                 .output_tail = std::string("[pre-build validation] refusing to run non-executable ") +
                                                c.step_text + " command for api: " + c.text_reason +
                                                ". Command: " + c.command,
                                 .output_file = "",
                                 .failure_class = FailureClass::RECIPE_ERROR}));
  EXPECT_TRUE(log.contains(step_marker(std::string(c.label) + " BAD COMMAND repo=api: " + c.reason)));
}

const char* const placeholder_reason =
    "command contains unresolved placeholder '<test-file>'; replace it with a concrete value or a whole-project "
    "command";
const char* const stray_semicolon_reason =
    "command has a stray ';' after a background '&' (e.g. '& ;'), which is a bash syntax error";
const char* const stash_reason =
    "Git `stash` operations are not allowed from agent shell tools. Commit, amend, and push operations are handled "
    "by the workflow nodes.";
const char* const clean_reason =
    "Git `clean` operations are not allowed from agent shell tools. Commit, amend, and push operations are handled "
    "by the workflow nodes.";
// The policy's sentences lose their full stop before the text's own.
const char* const stash_reason_in_text =
    "Git `stash` operations are not allowed from agent shell tools. Commit, amend, and push operations are handled "
    "by the workflow nodes";
const char* const clean_reason_in_text =
    "Git `clean` operations are not allowed from agent shell tools. Commit, amend, and push operations are handled "
    "by the workflow nodes";

RepoToolchain with_command(RepoToolchain toolchain, std::optional<std::string> RepoToolchain::*field,
                           const char* command) {
  toolchain.*field = command;
  return toolchain;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PipelineRefusalTest,
    ::testing::Values(
        RefusalCase{"placeholder_in_dependency_check",
                    with_command(full_toolchain("api"), &RepoToolchain::deps_check, "npm ci <test-file>"),
                    "build", "DEPS CHECK", "deps-check", "npm ci <test-file>", placeholder_reason, placeholder_reason,
                    {}},
        RefusalCase{"git_clean_as_dependency_check",
                    with_command(full_toolchain("api"), &RepoToolchain::deps_check, "git clean -fdx"), "build",
                    "DEPS CHECK", "deps-check", "git clean -fdx", clean_reason, clean_reason_in_text, {}},
        RefusalCase{"git_stash_before_the_project_test",
                    with_command(full_toolchain("api"), &RepoToolchain::test, "git stash && npm test"), "test",
                    "TEST", "test", "git stash && npm test", stash_reason, stash_reason_in_text,
                    {"api: make build", "api: make ci", "api: make lint"}},
        RefusalCase{"stray_semicolon_in_the_build",
                    with_command(full_toolchain("api"), &RepoToolchain::build, "npm start & ; npm run build"),
                    "build", "BUILD", "build", "npm start & ; npm run build", stray_semicolon_reason,
                    stray_semicolon_reason,
                    {"api: make test", "api: make ci", "api: make lint"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RepoPipelineRunner, AGitCommandThatOnlyReadsRuns) {
  PipelineWorld world({"api"});
  const auto result =
      world.run({with_command(full_toolchain("api"), &RepoToolchain::test, "git status && npm test")}).at(0);
  EXPECT_THAT(world.script.runs(), ElementsAre("api: make build", "api: git status && npm test", "api: make ci",
                                               "api: make lint"));
  EXPECT_EQ(result.test, "pass");
  EXPECT_THAT(result.failures, IsEmpty());
}

TEST(RepoPipelineRunner, ABuildOfNoneIsSkippedAndTheTestsGoOn) {
  PipelineWorld world({"api"});
  rirorer::testing::LogCapture log(pipeline_logger_name, logging::DEBUG_UI);
  const auto result = world.run({with_command(full_toolchain("api"), &RepoToolchain::build, "none")}).at(0);
  EXPECT_EQ(result.build, "skipped");
  EXPECT_EQ(result.test, "pass");
  EXPECT_THAT(world.script.runs(), ElementsAre("api: make test", "api: make ci", "api: make lint"));
  EXPECT_TRUE(log.contains(step_marker("BUILD SKIP repo=api")));
}

TEST(RepoPipelineRunner, AbsentTestCommandsLeaveTheirDefaults) {
  PipelineWorld world({"api"});
  RepoToolchain toolchain = full_toolchain("api");
  toolchain.test = "";
  toolchain.ci_test = "none";
  rirorer::testing::LogCapture log(pipeline_logger_name, logging::DEBUG_UI);
  const auto result = world.run({toolchain}).at(0);
  EXPECT_EQ(result.test, "skipped");
  EXPECT_EQ(result.ci_outcome, "not_run");
  EXPECT_FALSE(result.tests_command);
  EXPECT_FALSE(result.ci_command);
  EXPECT_THAT(log.messages(), ElementsAre(step_marker("PIPELINE START repo=api"), step_marker("TEST SKIP repo=api"),
                                          step_marker("CI TEST SKIP repo=api")));
}

TEST(RepoPipelineRunner, AFailedBuildStillRunsTheTestsAndTheLint) {
  PipelineWorld world({"api"});
  world.script.answer("api", "make build", scripted_exit(2, "compile error"));
  world.script.answer("api", "make lint", scripted_exit(1, "lint error"));
  const auto result = world.run({full_toolchain("api")}).at(0);
  EXPECT_THAT(world.script.runs(), ElementsAre("api: make build", "api: make test", "api: make ci", "api: make lint"));
  EXPECT_EQ(result.build, "fail");
  EXPECT_EQ(result.test, "pass");
  EXPECT_EQ(result.lint, "fail");
  EXPECT_THAT(failure_texts(result), ElementsAre("build=code_error exit=2", "lint=code_error exit=1"));
  EXPECT_EQ(result.failure, result.failures[0]);
}

TEST(RepoPipelineRunner, NoneInOtherLetterCaseIsACommandAndReachesTheExecutor) {
  PipelineWorld world({"api"});
  const auto result = world.run({with_command(full_toolchain("api"), &RepoToolchain::test, "NONE")}).at(0);
  EXPECT_THAT(world.manager->calls(), ::testing::Contains("run_in_repo api NONE 12 "));
  EXPECT_EQ(result.tests_command, "NONE");
}

TEST(RepoPipelineRunner, CiOutcomeFailFailsTheTestStepWhileEnvBlockedRecordsNothing) {
  PipelineWorld world({"api", "web"});
  world.script.answer("api", "make ci", scripted_exit(127, "bash: jest: command not found"));
  world.script.answer("web", "make ci", scripted_exit(1, "3 failing"));

  const auto results = world.run({full_toolchain("api"), full_toolchain("web")});

  const auto& blocked = results.at(0);
  EXPECT_EQ(blocked.ci_outcome, "env_blocked");
  EXPECT_EQ(blocked.test, "pass");
  EXPECT_THAT(blocked.failures, IsEmpty());
  const auto& failed = results.at(1);
  EXPECT_EQ(failed.ci_outcome, "fail");
  EXPECT_EQ(failed.test, "fail");
  EXPECT_EQ(failed.tests_failed, 0);
  EXPECT_EQ(failed.ci_summary, "3 failing");
  ASSERT_THAT(failure_texts(failed), ElementsAre("test=code_error exit=1"));
  EXPECT_EQ(failed.failure->command, "make ci");
}

TEST(RepoPipelineRunner, SummariesKeepTheFirstFiveHundredCharactersOfTheTail) {
  PipelineWorld world({"api"});
  std::string tail;
  for (int i = 0; i < 1200; ++i) tail += "\u00e9";  // two bytes each
  world.script.answer("api", "make test", scripted_exit(0, tail));
  world.script.answer("api", "make ci", scripted_exit(0, tail));
  const auto result = world.run({full_toolchain("api")}).at(0);
  const std::string first_500 = tail.substr(0, 1000);
  EXPECT_EQ(result.tests_summary, first_500);
  EXPECT_EQ(result.ci_summary, first_500);
}

// Which of a pipeline's failures is its failure.
struct RankingCase {
  const char* name;
  std::vector<std::pair<std::string, services::devcontainer::ExecResult>> answers;  // api's command -> its run
  std::vector<std::string> failures;
  std::size_t chosen;  // index into failures
  const char* chosen_command;
  friend std::ostream& operator<<(std::ostream& os, const RankingCase& c) { return os << c.name; }
};

class PipelineFailureRankingTest : public ::testing::TestWithParam<RankingCase> {};

TEST_P(PipelineFailureRankingTest, KeepsEveryFailureAndChoosesTheSmallestPriority) {
  const auto& c = GetParam();
  PipelineWorld world({"api"});
  for (const auto& [command, answer] : c.answers) world.script.answer("api", command, answer);
  const auto result = world.run({full_toolchain("api")}).at(0);
  ASSERT_EQ(failure_texts(result), c.failures);
  EXPECT_EQ(result.failure, result.failures.at(c.chosen));
  EXPECT_EQ(result.failure->command, c.chosen_command);
}

INSTANTIATE_TEST_SUITE_P(
    Rankings, PipelineFailureRankingTest,
    ::testing::Values(
        RankingCase{"blocking_test_before_parkable_build",
                    {{"make build", scripted_exit(1, "Devcontainer build failed for repo 'api'.")},
                     {"make test", scripted_exit(1, "2 failing")}},
                    {"build=env_blocked exit=1", "test=code_error exit=1"},
                    1,
                    "make test"},
        RankingCase{"equal_priority_keeps_the_first_recorded",
                    {{"make test", scripted_exit(1, "1 failing")}, {"make ci", scripted_exit(1, "2 failing")}},
                    {"test=code_error exit=1", "test=code_error exit=1"},
                    0,
                    "make test"},
        RankingCase{"timeout_before_recipe_error_in_one_step",
                    {{"make test", scripted_exit(127, "sh: jest: command not found")},
                     {"make ci", scripted_exit(124, "timed out")}},
                    {"test=recipe_error exit=127", "test=timeout exit=124"},
                    1,
                    "make ci"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RepoPipelineRunner, ACrashedPipelineBecomesAFailedBuildAndTheOthersComplete) {
  PipelineWorld world({"api", "web"});
  world.script.on_run = [](const std::string& repo, const std::string& command) {
    if (repo == "api" && command == "make test") throw core::RuntimeError("container vanished");
  };
  rirorer::testing::LogCapture log(pipeline_logger_name, logging::DEBUG_UI);

  const auto results = world.run({full_toolchain("api"), full_toolchain("web")});

  ASSERT_EQ(results.size(), 2u);
  const auto& crashed = results[0];
  EXPECT_EQ(crashed.build, "fail");
  EXPECT_EQ(crashed.test, "skipped");
  EXPECT_EQ(crashed.lint, "skipped");
  EXPECT_THAT(crashed.cached_steps, IsEmpty());
  ASSERT_EQ(crashed.failures.size(), 1u);
  EXPECT_EQ(crashed.failure, crashed.failures[0]);
  EXPECT_EQ(*crashed.failure, (data::StepFailureContext{.step = "build",
                                                        .repo_name = "api",
                                                        .command = "(pipeline)",
                                                        .exit_code = 1,
                                                        .output_tail = "container vanished",
                                                        .output_file = "",
                                                        .failure_class = FailureClass::RECIPE_ERROR}));
  EXPECT_EQ(results[1].lint, "pass");
  const auto errors = log.logged_lines();
  std::vector<rirorer::testing::LoggedLine> error_lines;
  for (const auto& line : errors)
    if (line.level == logging::ERROR) error_lines.push_back(line);
  EXPECT_THAT(error_lines, ElementsAre(rirorer::testing::LoggedLine{
                               logging::ERROR, "PrebuildValidationHarness: repo pipeline 'api' crashed"}));
  EXPECT_THAT(log.exc_texts(), ::testing::Contains("RuntimeError: container vanished"));
}

TEST(RepoPipelineRunner, AStashRestoreErrorPassesOnceEveryPipelineHasEnded) {
  PipelineWorld world({"api", "web"});
  world.script.on_run = [](const std::string& repo, const std::string& command) {
    if (repo == "api" && command == "make ci") throw StashRestoreError("api: the change stays in stash@{0}");
  };
  EXPECT_THROW(world.run({full_toolchain("api"), full_toolchain("web")}), StashRestoreError);
  EXPECT_THAT(world.script.runs(), ::testing::Contains("web: make lint"));
}

TEST(RepoPipelineRunner, OnceTheExitIsRequestedNoFurtherCommandStartsAndRunLeaves) {
  std::stop_source exit_source;
  PipelineWorld world({"api"}, exit_source.get_token());
  world.script.on_run = [&](const std::string&, const std::string& command) {
    if (command == "make test") exit_source.request_stop();
  };
  EXPECT_THROW(world.run({full_toolchain("api")}), ExitRequest);
  EXPECT_THAT(world.script.runs(), ElementsAre("api: make build", "api: make test"));
}

}  // namespace
}  // namespace rirorer::workflow::node_action
