// The pipeline runner's success cache and rerun anchor across runs: what
// each set_rerun_from skips and drops, the cache key's trimming, the CI test
// served from the project test's pass, failed steps run again, an anchor set
// twice and clear_rerun keeping the surviving passes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "testing/log_capture.hpp"
#include "workflow/node_action/devcontainer/prebuild_repo_pipeline_runner.hpp"
#include "workflow/node_action/devcontainer/prebuild_run_script.hpp"

namespace rirorer::workflow::node_action {
namespace {

using prebuild_test::scripted_exit;
using prebuild_test::full_toolchain;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

constexpr PipelineTimeouts anchor_budgets{.build = 30, .project_test = 30, .ci_test = 30, .lint = 30};

struct AnchorWorld {
  AnchorWorld()
      : manager(std::make_shared<rirorer::testing::FakeDevContainerManager>()),
        runner(std::make_shared<PrebuildStepExecutor>(manager), anchor_budgets) {
    manager->add_repo("api");
    manager->add_repo("web");
    script.install(*manager);
  }
  // Runs the toolchains and answers what ran meanwhile.
  std::vector<std::string> run_and_list(const ToolchainMap& toolchains) {
    script.clear_runs();
    last_results = runner.run(toolchains, {});
    return script.runs();
  }

  std::shared_ptr<rirorer::testing::FakeDevContainerManager> manager;
  prebuild_test::RunScript script;
  RepoPipelineRunner runner;
  std::vector<data::RepoPipelineResult> last_results;
};

ToolchainMap both_repos() { return {full_toolchain("api"), full_toolchain("web")}; }

// The same repositories with every command changed, so no step is served from the cache.
ToolchainMap both_repos_changed() {
  ToolchainMap toolchains = both_repos();
  for (auto& toolchain : toolchains)
    for (auto field : {&RepoToolchain::build, &RepoToolchain::test, &RepoToolchain::ci_test, &RepoToolchain::lint})
      toolchain.*field = *(toolchain.*field) + " --again";
  return toolchains;
}

// "repo: command" for each of the given steps ("build", "test", "ci", "lint").
std::vector<std::string> steps_of(const std::string& repo, std::initializer_list<const char*> steps) {
  std::vector<std::string> runs;
  for (const char* step : steps) runs.push_back(repo + ": make " + step);
  return runs;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct AnchorCase {
  const char* name;
  std::optional<std::string> step;
  std::optional<std::string> repo;
  std::vector<std::string> skipped;  // "repo: make <step>" left out of the next runs
  std::vector<std::string> dropped;  // "repo: make <step>" whose cached pass is gone
  friend std::ostream& operator<<(std::ostream& os, const AnchorCase& c) { return os << c.name; }
};

class RerunAnchorTest : public ::testing::TestWithParam<AnchorCase> {};

// Dropped: what runs again with unchanged commands. Skipped: what does not
// run even with every command changed.
TEST_P(RerunAnchorTest, SkipsAndDropsWhatTheCallCovers) {
  const auto& c = GetParam();
  std::vector<std::string> every_step_changed;
  for (const auto& toolchain : both_repos_changed())
    for (const auto& command : {toolchain.build, toolchain.test, toolchain.ci_test, toolchain.lint})
      every_step_changed.push_back(toolchain.repo_name + ": " + *command);

  AnchorWorld unchanged;
  unchanged.run_and_list(both_repos());
  unchanged.runner.set_rerun_from(c.step, c.repo);
  EXPECT_THAT(unchanged.run_and_list(both_repos()), UnorderedElementsAreArray(c.dropped));

  AnchorWorld changed;
  changed.run_and_list(both_repos());
  changed.runner.set_rerun_from(c.step, c.repo);
  const std::vector<std::string> ran = changed.run_and_list(both_repos_changed());
  std::vector<std::string> not_run;
  for (const auto& run : every_step_changed)
    if (std::find(ran.begin(), ran.end(), run) == ran.end()) not_run.push_back(run.substr(0, run.size() - 8));
  EXPECT_THAT(not_run, UnorderedElementsAreArray(c.skipped));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RerunAnchorTest,
    ::testing::Values(
        AnchorCase{"build_for_api", "build", "api", {}, steps_of("api", {"build", "test", "ci", "lint"})},
        AnchorCase{"test_for_api", "test", "api", steps_of("api", {"build"}), steps_of("api", {"test", "ci", "lint"})},
        AnchorCase{"lint_for_api", "lint", "api", steps_of("api", {"build", "test"}), steps_of("api", {"lint"})},
        AnchorCase{"none_for_api", std::nullopt, "api", {}, steps_of("api", {"build", "test", "ci", "lint"})},
        AnchorCase{"build_for_all", "build", std::nullopt, {}, {}},
        AnchorCase{"test_for_all", "test", std::nullopt, joined(steps_of("api", {"build"}), steps_of("web", {"build"})),
                   {}},
        AnchorCase{"lint_for_all", "lint", std::nullopt,
                   joined(steps_of("api", {"build", "test"}), steps_of("web", {"build", "test"})), {}},
        AnchorCase{"none_for_all", std::nullopt, std::nullopt, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SuccessCache, OuterWhiteSpaceIsTrimmedFromTheKeyButLetterCaseCounts) {
  AnchorWorld world;
  world.run_and_list({full_toolchain("api")});
  RepoToolchain toolchain = full_toolchain("api");
  toolchain.build = " make build";
  toolchain.test = "make test\n";
  toolchain.lint = "make LINT";
  EXPECT_THAT(world.run_and_list({toolchain}), ElementsAre("api: make LINT"));
  const auto& result = world.last_results.at(0);
  EXPECT_THAT(result.cached_steps, ElementsAre("build", "test", "ci_test"));
  EXPECT_EQ(result.tests_summary, "cached pass");
}

TEST(SuccessCache, ACiCommandEqualToTheProjectTestIsServedFromItsPassInTheSameRun) {
  AnchorWorld world;
  RepoToolchain toolchain = full_toolchain("api");
  toolchain.ci_test = "  make test ";
  EXPECT_THAT(world.run_and_list({toolchain}), ElementsAre("api: make build", "api: make test", "api: make lint"));
  const auto& result = world.last_results.at(0);
  EXPECT_EQ(result.ci_outcome, "pass");
  EXPECT_EQ(result.ci_summary, "cached pass");
  EXPECT_THAT(result.cached_steps, ElementsAre("ci_test"));
}

TEST(SuccessCache, AFailedStepLeavesNoEntryAndRunsAgain) {
  AnchorWorld world;
  world.script.answer("api", "make lint", scripted_exit(1, "lint error"));
  world.run_and_list({full_toolchain("api")});
  EXPECT_THAT(world.run_and_list({full_toolchain("api")}), ElementsAre("api: make lint"));
}

TEST(SuccessCache, ACachedProjectTestPassesWithItsCommandAndNoFailure) {
  AnchorWorld world;
  world.run_and_list({full_toolchain("api")});
  rirorer::testing::LogCapture log("rirorer.workflow.node_action.devcontainer.prebuild_repo_pipeline_runner",
                                   logging::DEBUG_UI);
  EXPECT_THAT(world.run_and_list({full_toolchain("api")}), IsEmpty());
  const auto& result = world.last_results.at(0);
  EXPECT_EQ(result.test, "pass");
  EXPECT_EQ(result.tests_command, "make test");
  EXPECT_EQ(result.tests_summary, "cached pass");
  EXPECT_EQ(result.tests_failed, 0);
  EXPECT_THAT(result.cached_steps, ElementsAre("build", "test", "ci_test", "lint"));
  EXPECT_TRUE(log.contains(prebuild_test::step_marker("TEST CACHE HIT repo=api")));
}

TEST(RerunAnchor, LintWithoutAProjectTestCountsTheTestAsPassedAndStillRunsTheCiTest) {
  AnchorWorld world;
  RepoToolchain toolchain = full_toolchain("api");
  toolchain.test.reset();
  world.runner.set_rerun_from("lint", "api");
  rirorer::testing::LogCapture log("rirorer.workflow.node_action.devcontainer.prebuild_repo_pipeline_runner",
                                   logging::DEBUG_UI);
  EXPECT_THAT(world.run_and_list({toolchain}), ElementsAre("api: make ci", "api: make lint"));
  const auto& result = world.last_results.at(0);
  EXPECT_EQ(result.test, "pass");
  EXPECT_EQ(result.build, "pass");
  EXPECT_THAT(result.cached_steps, ElementsAre("build", "test"));
  EXPECT_THAT(log.messages(), ::testing::IsSupersetOf({prebuild_test::step_marker("BUILD CACHE HIT repo=api"),
                                                       prebuild_test::step_marker("TEST CACHE HIT repo=api")}));
}

TEST(RerunAnchor, AnAnchorSetTwiceKeepsTheSecondAndTheFirstsDropsStayDropped) {
  AnchorWorld world;
  world.run_and_list(both_repos());
  world.runner.set_rerun_from("lint", "api");  // would skip api's build and test; drops api's lint
  world.runner.set_rerun_from("test", "web");  // skips web's build, drops web's test, ci and lint
  // api's build and test changed: they run, so neither "lint" nor api is
  // still in force; web's build changed and still skipped.
  ToolchainMap toolchains = both_repos();
  toolchains[0].build = "make build --again";
  toolchains[0].test = "make test --again";
  toolchains[1].build = "make build --again";
  EXPECT_THAT(world.run_and_list(toolchains),
              UnorderedElementsAreArray(joined({"api: make build --again", "api: make test --again", "api: make lint"},
                                               steps_of("web", {"test", "ci", "lint"}))));
  EXPECT_THAT(world.last_results.at(0).cached_steps, ElementsAre("ci_test"));
  EXPECT_THAT(world.last_results.at(1).cached_steps, ElementsAre("build"));
}

TEST(RerunAnchor, ClearingTheAnchorSkipsNothingAndTheSurvivingPassesStillServe) {
  AnchorWorld world;
  world.run_and_list(both_repos());
  world.runner.set_rerun_from("lint", "api");
  EXPECT_THAT(world.run_and_list(both_repos()), ElementsAre("api: make lint"));
  world.runner.clear_rerun();
  EXPECT_THAT(world.run_and_list(both_repos()), IsEmpty());
  ToolchainMap changed_build = both_repos();
  changed_build[0].build = "make build --again";
  EXPECT_THAT(world.run_and_list(changed_build), ElementsAre("api: make build --again"));
}

}  // namespace
}  // namespace rirorer::workflow::node_action
