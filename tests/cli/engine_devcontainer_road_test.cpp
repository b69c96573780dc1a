// The dev-container road on a real container engine, through the public
// program as the demo runs it: the loopback platform and scripted model, the
// real agent program, the stand-in test runner, the demo's task without a
// validation strategy, and the real `docker` and pinned `devcontainer`
// (no stand-in of either on PATH). The sample application's
// pelverin/docker-compose.yml builds its service from the base image, with
// a user of its own, on the host network, carrying the test's labels.
//
//   case                              what it shows
//   the whole road                    both dev-container phases, the application started and
//                                     probed, one SUCCESS, the fix pushed, no container or process left
//   a test that fails once            the model fixes the test file through the agent: "PASSED"
//                                     on the round after the failure, the fix pushed with it
//   no compose command                nothing validated: "SKIPPED", never "PASSED"
//   an engine that does not answer    the image build fails naming the engine, parked: "SKIPPED",
//                                     nothing waits
//   SIGTERM while validating          one FAILURE, the container removed, nothing left
//   two workers at once               one runs the whole road while the other's test step
//                                     runs in its container: that container stays, running
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "cli/devcontainer_road.hpp"
#include "cli/worker_processes.hpp"
#include "support/core/json_value.hpp"
#include "testing/leftover_processes.hpp"
#include "testing/locations.hpp"
#include "testing/support/chat/demo_fix_script.hpp"
#include "testing/temp_dir.hpp"
#include "testing/utils/engine_test.hpp"
#include "utils/hash_generator.hpp"

namespace rirorer::cli::engine_road {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;
using testing_support::count_of;
using testing_support::DemoRoad;
using testing_support::DemoRun;
using testing_support::dev_container_road;
using testing_support::expect_in_order;
using testing_support::validation_marker;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// The sample application's test as it first fails, and as the model fixes it.
constexpr const char* kFailingTest = "raise SystemExit('the greeting test expects a name it is never given')\n";
constexpr const char* kFixedTest = "import app\n";
constexpr const char* kTestCommand = "python3 -B test_app.py";
constexpr const char* kTestFixWriteId = "toolu_script_test_fix_write";

class EngineDevContainerRoadTest : public testing_support::DemoRunTestOn<rirorer::testing::EngineTest> {
 protected:
  EngineDevContainerRoadTest() : DemoRunTestOn([](Json& task) { task.erase("codeValidationStrategy"); }) {}

  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!fs::exists(fs::path(rirorer::testing::agent_tools_dir()) / "claude"))
      GTEST_SKIP() << "the agent program is not installed (scripts/install-deps.sh)";
  }

  fs::path checkout() const { return workdir() / "sample-app"; }

  // The files of the sample application's dev container: its service's
  // image from the base image, the test's labels on the image and the
  // container.
  std::map<std::string, std::string> dev_container_files(const std::string& image) const {
    return {{"pelverin/image/Dockerfile", "FROM " + std::string(rirorer::testing::ENGINE_BASE_IMAGE) +
                                              "\nRUN useradd -u 1234 -m dev\nUSER dev\nWORKDIR /workspace\n"},
            {"pelverin/docker-compose.yml", "services:\n"
                                            "  sample-app:\n"
                                            "    build:\n"
                                            "      context: image\n"
                                            "      network: host\n"
                                            "      labels:\n" +
                                                labels_yaml(8) + "    image: " + image +
                                                "\n"
                                                "    network_mode: host\n"
                                                "    labels:\n" +
                                                labels_yaml(6)}};
  }

  // The run's environment for the real engine: its socket and the client
  // configuration with the compose command (the fixture's).
  std::map<std::string, std::string> engine_env() const {
    std::map<std::string, std::string> env = {{"DOCKER_CONFIG", rirorer::testing::engine_docker_config()}};
    if (const char* host = std::getenv("DOCKER_HOST")) env["DOCKER_HOST"] = host;
    return env;
  }

  DemoRoad road(const std::string& toolchain = demo::sample_app_toolchain()) const {
    return road_with_image(toolchain, image_);
  }

  DemoRoad road_with_image(const std::string& toolchain, const std::string& image) const {
    return {.real_prompts = {"IMPLEMENT_PROMPT", "PRE_BUILD_VALIDATION_DISCOVERY", "PRE_BUILD_VALIDATION_TEST_FIX"},
            .agent_folder = rirorer::testing::agent_tools_dir(),
            .toolchain = toolchain,
            .origin_files = dev_container_files(image),
            .env = engine_env()};
  }

  // The containers this test made, ended ones included: by the test's own
  // label, since other engine tests of the run work beside it
  // (scripts/engine.sh checks the run's label once the suite has ended).
  std::vector<std::string> containers() const {
    return rirorer::testing::labelled("container", rirorer::testing::TEST_LABEL, test_label());
  }

  // The one finish of the task.
  std::string finish() const { return finish_of(*this); }

  static std::string finish_of(const testing_support::DemoWorker& worker) {
    const std::vector<Json> updates = worker.bodies("PATCH", worker.task_path_);
    return updates.size() == 2 ? updates.back().value("status", "") : "updates: " + std::to_string(updates.size());
  }

  const std::string image_ = "rirorer-test/sample-app-" + utils::generate_random_hex(6);
};

// ---- the whole road ----

class EngineDevContainerRoad : public EngineDevContainerRoadTest {};

TEST_F(EngineDevContainerRoad, ActivatesValidatesStartsTheApplicationAndPushesTheFixLeavingNothing) {
  const DemoRun run = run_demo(road());

  expect_road(run, dev_container_road());
  expect_in_order(run.log, {validation_marker("DISCOVERY"), validation_marker("CONTAINER READY repo=sample-app"),
                            validation_marker("BUILD PASS repo=sample-app exit=0"),
                            validation_marker("TEST PASS repo=sample-app exit=0"), validation_marker("HARNESS PASSED"),
                            validation_marker("PASSED (advisory \u2014 non-blocking)")});
  // The container is gone before the application starts on the host.
  expect_in_order(run.log, {"Cleaned up devcontainer for repo 'sample-app'",
                            "Running command " + (checkout() / "run.sh").string(),
                            "Starting execution of Run Test Cases"});
  EXPECT_THAT(containers(), ::testing::IsEmpty());
  expect_nothing_left(run);
}

// ---- pre-build validation ----

TEST_F(EngineDevContainerRoad, ATestThatFailsOnceIsFixedThroughTheAgentAndPassesOnTheNextRound) {
  DemoRoad failing = road(demo::sample_app_toolchain(kTestCommand));
  failing.origin_files["test_app.py"] = kFailingTest;
  failing.model_writes = {{.heading = chat::testing::TEST_FIX_PROMPT_HEADING,
                           .file = (checkout() / "test_app.py").string(),
                           .content = kFixedTest,
                           .summary = "test_app.py now imports the application instead of failing.",
                           .write_id = kTestFixWriteId}};
  const DemoRun run = run_demo(failing);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(task_platform_.phase_names(), dev_container_road()) << run.log;
  EXPECT_EQ(finish(), "SUCCESS") << run.log;
  expect_in_order(run.log, {validation_marker("HARNESS RUN (attempt 2/9)"),
                            validation_marker("BUILD PASS repo=sample-app exit=0"),
                            validation_marker("TEST FAIL repo=sample-app class=code_error exit=1"),
                            validation_marker("TEST FIX"), validation_marker("HARNESS RUN (attempt 3/9)"),
                            validation_marker("TEST PASS repo=sample-app exit=0"), validation_marker("HARNESS PASSED"),
                            validation_marker("PASSED (advisory \u2014 non-blocking)")});
  EXPECT_EQ(count_of(run.log, validation_marker("TEST FIX")), 1u);
  EXPECT_EQ(count_of(run.log, validation_marker("TEST PASS repo=sample-app exit=0")), 1u);
  EXPECT_TRUE(api_.tool_result_text(kTestFixWriteId).has_value()) << "the test file's write never came back";
  // The pushed fix carries the mended test beside the application's fix.
  const std::string branch =
      testing_support::demo_git(run.origin, {"for-each-ref", "--format=%(refname:short)", "refs/heads/fix-issue-*"});
  ASSERT_FALSE(branch.empty());
  EXPECT_EQ(testing_support::demo_git(run.origin, {"show", branch.substr(0, branch.size() - 1) + ":test_app.py"}),
            kFixedTest);
  EXPECT_THAT(containers(), ::testing::IsEmpty());
  expect_nothing_left(run);
}

TEST_F(EngineDevContainerRoad, WithoutAComposeCommandNothingIsValidatedAndItSaysSkipped) {
  // A client configuration without the compose plug-in: `docker compose`
  // is no command of the engine's client.
  const rirorer::testing::TempDir bare_config;
  DemoRoad road_without = road();
  road_without.env["DOCKER_CONFIG"] = bare_config.str();
  const DemoRun run = run_demo(road_without);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(task_platform_.phase_names(), dev_container_road()) << run.log;
  EXPECT_EQ(finish(), "SUCCESS") << run.log;
  expect_in_order(run.log, {"docker compose config failed", "No compose services found, skipping config generation",
                            validation_marker("HARNESS SKIPPED (nothing validated)"),
                            validation_marker("SKIPPED (advisory \u2014 nothing validated)")});
  EXPECT_THAT(run.log, Not(HasSubstr(validation_marker("PASSED (advisory \u2014 non-blocking)"))));
  EXPECT_THAT(run.log, Not(HasSubstr(validation_marker("HARNESS PASSED"))));
  EXPECT_THAT(run.log, Not(HasSubstr(validation_marker("TEST PASS"))));
  EXPECT_THAT(containers(), ::testing::IsEmpty());
  expect_nothing_left(run);
}

// What a stopped daemon leaves: a socket path nobody answers on. Activation
// asks nothing of the engine (the compose configuration is read without
// it) and starts the image build apart; the build fails naming the daemon,
// the validation parks it as the environment's and the task goes on.
TEST_F(EngineDevContainerRoad, AnEngineThatDoesNotAnswerFailsTheBuildNamingTheEngineAndNothingWaits) {
  const rirorer::testing::TempDir engine_folder;
  DemoRoad road_without = road();
  road_without.env["DOCKER_HOST"] = "unix://" + engine_folder.str() + "/docker.sock";
  const DemoRun run = run_demo(road_without);

  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(task_platform_.phase_names(), dev_container_road()) << run.log;
  EXPECT_EQ(finish(), "SUCCESS") << run.log;
  expect_in_order(run.log, {"Successfully completed Activate DevContainer",
                            "devcontainer build failed for 'sample-app'", "Cannot connect to the Docker daemon",
                            validation_marker("CONTAINER START FAILED repo=sample-app (during bring-up)"),
                            validation_marker("PARKED repo=sample-app step=build class=env_blocked \u2014 not the "
                                              "change's fault (environment or pre-existing); non-blocking"),
                            validation_marker("SKIPPED (advisory \u2014 nothing validated)")});
  EXPECT_THAT(run.log, Not(HasSubstr(validation_marker("PASSED (advisory \u2014 non-blocking)"))));
  EXPECT_THAT(containers(), ::testing::IsEmpty());
  expect_nothing_left(run);
}

// ---- a signal while the test step runs inside the container ----

TEST_F(EngineDevContainerRoad, SigtermDuringValidationEndsInOneFailureAndRemovesTheContainer) {
  DemoRun run;
  process::Process worker = start_demo(road(demo::sample_app_toolchain(testing_support::HANGING_TEST)), run);
  ASSERT_TRUE(testing_support::wait_for_descendant_running(worker.pid(), testing_support::HANGING_TEST_MARK))
      << "the worker ended before the test step: " << worker.stderr_text();
  EXPECT_EQ(containers().size(), 1u);
  const auto descendants = testing_support::descendants_of(worker.pid());

  ASSERT_EQ(::kill(worker.pid(), SIGTERM), 0);
  const auto status = worker.wait(120s);
  ASSERT_TRUE(status) << "the worker did not end";
  EXPECT_EQ(status->code, 0) << worker.stderr_text();
  EXPECT_EQ(testing_support::still_running(descendants), std::vector<pid_t>{}) << "left running after the worker's exit";
  EXPECT_EQ(finish(), "FAILURE") << read_log();
  EXPECT_TRUE(bodies("POST", task_path_ + "/refuse").empty());
  const std::vector<std::string> phases = task_platform_.phase_names();
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.back(), "Pre-Build Validation");
  EXPECT_THAT(containers(), ::testing::IsEmpty());
  EXPECT_TRUE(testing_support::eventually(
      [&] { return testing_support::live_members_of_session(worker.pid()).empty(); }, 10s));
  EXPECT_THAT(rirorer::testing::processes_naming(run.workdir), ::testing::IsEmpty());
}

// ---- two workers on one engine ----

// Two worker processes, each with its own platform, task and sample
// application: the first one's test step hangs inside its container while
// the second runs the whole road, bringing its own container up and tearing
// it down. The first one's container is the same one, still running, when
// the second has ended; it goes only with its own worker's teardown.
TEST_F(EngineDevContainerRoad, TwoWorkersAtOnceNeitherRemovesTheOthersContainer) {
  DemoRun hanging_run;
  process::Process hanging = start_demo(road(demo::sample_app_toolchain(testing_support::HANGING_TEST)), hanging_run);
  ASSERT_TRUE(testing_support::wait_for_descendant_running(hanging.pid(), testing_support::HANGING_TEST_MARK))
      << "the first worker ended before its test step: " << hanging.stderr_text();
  const std::vector<std::string> first_container = containers();
  ASSERT_EQ(first_container.size(), 1u);

  testing_support::DemoWorker second([](Json& task) { task.erase("codeValidationStrategy"); });
  const std::string second_image = "rirorer-test/sample-app-" + utils::generate_random_hex(6);
  const DemoRun second_run = second.run_demo(road_with_image(demo::sample_app_toolchain(), second_image));
  second.expect_road(second_run, dev_container_road());
  expect_in_order(second_run.log,
                  {validation_marker("HARNESS PASSED"), "Cleaned up devcontainer for repo 'sample-app'"});
  second.expect_nothing_left(second_run);

  EXPECT_EQ(containers(), first_container) << second_run.log;
  const rirorer::testing::DockerOutput state =
      rirorer::testing::run_docker({"inspect", "--format", "{{.State.Running}}", first_container.front()});
  EXPECT_EQ(state.out, "true\n") << state.err;
  EXPECT_TRUE(testing_support::has_descendant_running(hanging.pid(), testing_support::HANGING_TEST_MARK))
      << "the first worker's test step ended meanwhile";

  ASSERT_EQ(::kill(hanging.pid(), SIGTERM), 0);
  const auto status = hanging.wait(120s);
  ASSERT_TRUE(status) << "the first worker did not end";
  EXPECT_EQ(status->code, 0) << hanging.stderr_text();
  EXPECT_EQ(finish(), "FAILURE") << read_log();
  EXPECT_THAT(containers(), ::testing::IsEmpty());
  EXPECT_THAT(rirorer::testing::processes_naming(hanging_run.workdir), ::testing::IsEmpty());
}

}  // namespace
}  // namespace rirorer::cli::engine_road
