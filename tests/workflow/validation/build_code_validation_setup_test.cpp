#include "workflow/validation/build_code_validation_setup.hpp"

#include <memory>
#include <optional>
#include <ostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "workflow/validation/code_validation_tools.hpp"
#include "support/core/errors.hpp"
#include "testing/log_capture.hpp"
#include "testing/workflow/task_setup/assembly_fixture.hpp"
#include "testing/workflow/task_setup/fake_dev_container_road.hpp"
#include "testing/fakes/workflow/fake_rirorer_agent.hpp"
#include "workflow/node_action/devcontainer/activate_devcontainer_node.hpp"
#include "workflow/validation/dev_container_workflow_steps.hpp"
#include "workflow/node_action/devcontainer/prebuild_validation_node.hpp"
#include "workflow/validation/static_analysis_workflow_steps.hpp"
#include "workflow/prompts/test_authoring_guidance.hpp"

namespace rirorer::workflow::task_setup {
namespace {

using rirorer::testing::LogCapture;
using rirorer::testing::LoggedLine;
using services::devcontainer::BuildPaths;
using services::devcontainer::RepoLocation;
using ManagerCalls = std::vector<std::string>;
using Made = FakeDevContainerRoad::Made;

constexpr const char* kSetupLogger = "rirorer.workflow.task_setup.code_validation_setup";

// A task with two repositories, the second the runner's.
struct SetupWorld {
  Workspace ws;
  FakeDevContainerRoad road;
  std::shared_ptr<const TaskWorkspaceSpec> spec =
      ws.make({ws.repository("acme/api", "api"), ws.repository("acme/web", "web")}, 1);

  CodeValidationSetup build(std::optional<CodeValidationStrategy> strategy) {
    return build_code_validation_setup(strategy, *spec, road.manager_maker(), road.server_maker());
  }
};

// ---- the two roads ----

struct SetupRoadCase {
  std::string name;
  std::optional<CodeValidationStrategy> strategy;
  bool dev_container;
};
void PrintTo(const SetupRoadCase& c, std::ostream* os) { *os << c.name; }

class SetupRoadTest : public ::testing::TestWithParam<SetupRoadCase> {};

TEST_P(SetupRoadTest, PicksTheToolsStepsGuidanceHookAndManagerOfItsRoad) {
  SetupWorld world;
  LogCapture log(kSetupLogger, logging::TRACE);
  const CodeValidationSetup setup = world.build(GetParam().strategy);
  ASSERT_TRUE(setup.tools);
  ASSERT_TRUE(setup.workflow_steps);
  ASSERT_TRUE(setup.before_start_runner);
  if (!GetParam().dev_container) {
    EXPECT_TRUE(dynamic_cast<const services::claudecode::StaticAnalysisTools*>(setup.tools.get()));
    EXPECT_TRUE(dynamic_cast<node_action::StaticAnalysisWorkflowSteps*>(setup.workflow_steps.get()));
    EXPECT_EQ(setup.test_authoring_guidance.get(), &prompts::MANUAL_TEST_AUTHORING);
    EXPECT_FALSE(setup.devcontainer_manager);
    EXPECT_TRUE(world.road.made.empty()) << "no manager is made";
    setup.before_start_runner();
    EXPECT_TRUE(log.messages().empty()) << "the static-analysis hook does nothing";
    return;
  }
  EXPECT_TRUE(dynamic_cast<const services::claudecode::DevContainerTools*>(setup.tools.get()));
  EXPECT_EQ(setup.test_authoring_guidance.get(), &prompts::DEVCONTAINER_TEST_AUTHORING);
  ASSERT_EQ(world.road.managers.size(), 1u);
  const auto& manager = world.road.managers[0];
  EXPECT_EQ(setup.devcontainer_manager.get(), manager.get());
  EXPECT_TRUE(manager->calls().empty()) << "making the setup starts no build and no container";

  // Every repository, over the runner repository's agent folder.
  const Made& made = world.road.made[0];
  const std::string web = (world.ws.dir.path() / "web").string();
  EXPECT_EQ(made.build_paths, BuildPaths(web + "/pelverin/docker-compose.yml", web + "/pelverin/.devcontainer",
                                         world.ws.dir.str()));
  EXPECT_EQ(made.repo_locations,
            (std::vector<RepoLocation>{{"acme/api", "api", (world.ws.dir.path() / "api").string()},
                                       {"acme/web", "web", web}}));

  // The steps build new nodes over that same manager and the task's work
  // directory, with the projects manager of the call (none here).
  EXPECT_TRUE(dynamic_cast<node_action::DevContainerWorkflowSteps*>(setup.workflow_steps.get()));
  const auto activation =
      std::dynamic_pointer_cast<node_action::DevContainerActivationNode>(setup.workflow_steps->post_branch_setup_node());
  ASSERT_TRUE(activation);
  EXPECT_NE(activation, setup.workflow_steps->post_branch_setup_node());
  EXPECT_EQ(activation->manager().get(), manager.get());
  auto agent = std::make_shared<rirorer::testing::FakeRirorerAgent>();
  const auto validation = std::dynamic_pointer_cast<node_action::PrebuildValidationNode>(
      setup.workflow_steps->prebuild_validation_node(agent, nullptr));
  ASSERT_TRUE(validation);
  EXPECT_EQ(validation->manager().get(), manager.get());
  EXPECT_EQ(validation->workdir(), world.ws.dir.str());
  EXPECT_EQ(validation->rirorer_agent(), agent);
  EXPECT_FALSE(validation->customer_projects_manager());
  EXPECT_TRUE(manager->calls().empty()) << "making the nodes starts nothing";

  // The tools' servers and the hook work on that same manager.
  setup.tools->mcp_servers();
  setup.tools->mcp_servers();
  EXPECT_EQ(world.road.served, (std::vector<const services::devcontainer::DevContainerManager*>(2, manager.get())));
  setup.before_start_runner();
  EXPECT_EQ(manager->calls(), (ManagerCalls{"wait_for_build 10800.0", "cleanup"}));
}

INSTANTIATE_TEST_SUITE_P(Table, SetupRoadTest,
                         ::testing::Values(SetupRoadCase{"dev_container", CodeValidationStrategy::DEV_CONTAINER, true},
                                           SetupRoadCase{"static_analysis", CodeValidationStrategy::STATIC_ANALYSIS, false},
                                           SetupRoadCase{"no_strategy", std::nullopt, false}),
                         [](const auto& info) { return info.param.name; });

TEST(CodeValidationSetup, TwoCallsMakeTwoSetupsWithTwoManagers) {
  SetupWorld world;
  const CodeValidationSetup first = world.build(CodeValidationStrategy::DEV_CONTAINER);
  const CodeValidationSetup second = world.build(CodeValidationStrategy::DEV_CONTAINER);
  ASSERT_EQ(world.road.managers.size(), 2u);
  EXPECT_NE(first.devcontainer_manager, second.devcontainer_manager);
  EXPECT_NE(first.tools, second.tools);
  EXPECT_NE(first.workflow_steps, second.workflow_steps);
  EXPECT_EQ(first.test_authoring_guidance, second.test_authoring_guidance) << "the shared constant";
}

// What the dev-container road's steps and tools work with is made here: a
// missing maker, or one that makes no manager, is a wiring error.
TEST(CodeValidationSetup, TheDevContainerRoadWithoutItsMakersOrItsManagerIsRefused) {
  SetupWorld world;
  const DevContainerManagerMaker makes_none = [](const BuildPaths&, const std::vector<RepoLocation>&) {
    return std::shared_ptr<services::devcontainer::DevContainerManager>();
  };
  const struct {
    const char* name;
    DevContainerManagerMaker manager_maker;
    DevContainerServerMakerPtr server_maker;
    const char* error;
  } cases[] = {
      {"no manager maker", nullptr, world.road.server_maker(),
       "The dev-container road needs a maker of the task's dev-container manager"},
      {"no server maker", world.road.manager_maker(), nullptr,
       "The dev-container road needs a maker of the dev_container tool server"},
      {"no manager made", makes_none, world.road.server_maker(), "The dev-container manager's maker made no manager"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      build_code_validation_setup(CodeValidationStrategy::DEV_CONTAINER, *world.spec, c.manager_maker, c.server_maker);
      ADD_FAILURE() << "no exception";
    } catch (const core::InvalidValueError& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
  // The static road needs neither.
  EXPECT_FALSE(build_code_validation_setup(CodeValidationStrategy::STATIC_ANALYSIS, *world.spec, nullptr, nullptr)
                   .devcontainer_manager);
}

// ---- the hook ----

constexpr const char* kWaiting = "_before_start_runner: waiting for devcontainer build, then tearing down";

struct HookCase {
  std::string name;
  std::optional<std::string> wait_error;
  std::optional<std::string> cleanup_error;
  int calls;
  ManagerCalls manager_calls;
  std::vector<LoggedLine> lines;
};
void PrintTo(const HookCase& c, std::ostream* os) { *os << c.name; }

class HookTest : public ::testing::TestWithParam<HookCase> {};

TEST_P(HookTest, WaitsThenTearsDownAndNeverRaises) {
  const HookCase& c = GetParam();
  SetupWorld world;
  const CodeValidationSetup setup = world.build(CodeValidationStrategy::DEV_CONTAINER);
  const auto& manager = world.road.managers.at(0);
  manager->wait_for_build_error = c.wait_error;
  manager->cleanup_error = c.cleanup_error;
  LogCapture log(kSetupLogger, logging::TRACE);
  for (int i = 0; i < c.calls; ++i) EXPECT_NO_THROW(setup.before_start_runner());
  EXPECT_EQ(manager->calls(), c.manager_calls);
  EXPECT_EQ(log.logged_lines(), c.lines);
}

const ManagerCalls kWaitThenCleanup = {"wait_for_build 10800.0", "cleanup"};

INSTANTIATE_TEST_SUITE_P(
    Table, HookTest,
    ::testing::Values(
        HookCase{"finished_build", std::nullopt, std::nullopt, 1, kWaitThenCleanup, {{logging::DEBUG_UI, kWaiting}}},
        HookCase{"failed_build_still_tears_down",
                 "Image build failed: no space",
                 std::nullopt,
                 1,
                 kWaitThenCleanup,
                 {{logging::DEBUG_UI, kWaiting},
                  {logging::WARN_UI, "_before_start_runner: image build wait failed, continuing: Image build failed: "
                                     "no space"}}},
        HookCase{"failed_teardown_returns",
                 std::nullopt,
                 "compose down broke",
                 1,
                 kWaitThenCleanup,
                 {{logging::DEBUG_UI, kWaiting},
                  {logging::ERROR_UI, "_before_start_runner: devcontainer cleanup failed: compose down broke"}}},
        HookCase{"called_twice_both_steps_twice",
                 std::nullopt,
                 std::nullopt,
                 2,
                 {"wait_for_build 10800.0", "cleanup", "wait_for_build 10800.0", "cleanup"},
                 {{logging::DEBUG_UI, kWaiting}, {logging::DEBUG_UI, kWaiting}}}),
    [](const auto& info) { return info.param.name; });

// ---- the teardown once the road's holders let go ----

struct ReleaseCase {
  std::string name;
  std::function<void(rirorer::testing::FakeDevContainerManager&)> during_run;
  std::optional<std::string> cleanup_error;
  ManagerCalls calls_after_release;
};
void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class ReleaseTest : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(ReleaseTest, WhatIsStillUpIsTornDownOnceTheLastHolderGoes) {
  const ReleaseCase& c = GetParam();
  SetupWorld world;
  world.road.repos = {{"api", "acme/api"}};
  std::shared_ptr<rirorer::testing::FakeDevContainerManager> fake;
  {
    std::optional<CodeValidationSetup> setup = world.build(CodeValidationStrategy::DEV_CONTAINER);
    fake = world.road.managers.at(0);
    fake->cleanup_error = c.cleanup_error;
    std::function<void()> hook = setup->before_start_runner;  // another holder
    c.during_run(*fake);
    const std::size_t before = fake->calls().size();
    setup.reset();
    EXPECT_EQ(fake->calls().size(), before) << "nothing is torn down while a holder is left";
    LogCapture log(kSetupLogger, logging::TRACE);
    hook = nullptr;
    const ManagerCalls calls = fake->calls();
    EXPECT_EQ(ManagerCalls(calls.begin() + static_cast<long>(before), calls.end()), c.calls_after_release);
    if (c.cleanup_error) {
      EXPECT_THAT(log.messages(logging::ERROR_UI),
                  ::testing::ElementsAre("Dev-container teardown at the end of the run failed: " + *c.cleanup_error));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseTest,
    ::testing::Values(
        ReleaseCase{"nothing_started", [](auto&) {}, std::nullopt, {}},
        ReleaseCase{"a_container_up", [](auto& m) { m.ensure_container_ready("api"); }, std::nullopt, {"cleanup"}},
        ReleaseCase{"a_run_registered_after_a_rebuild",
                    [](auto& m) {
                      m.start_in_repo("api", "sleep 600");
                      m.rebuild_repo("api");
                    },
                    std::nullopt,
                    {"cleanup"}},
        ReleaseCase{"already_torn_down_by_the_hook", [](auto& m) {
                      m.ensure_container_ready("api");
                      m.cleanup();
                    }, std::nullopt, {}},
        ReleaseCase{"a_failed_teardown_is_logged", [](auto& m) { m.ensure_container_ready("api"); },
                    "docker is gone", {"cleanup"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace rirorer::workflow::task_setup
