// The background image build and its waits: the build thread runs the fake
// `devcontainer` tool, the waits go by a manual clock, and the stop of the
// worker's exit or of the manager's end reaches the running build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "services/devcontainer/devcontainer_manager_impl.hpp"
#include "support/core/errors.hpp"
#include "testing/fakes/support/process/recording_child_observer.hpp"
#include "testing/on_leaving.hpp"
#include "testing/services/devcontainer/manager_world.hpp"
#include "testing/utils/fake_docker_scenario.hpp"

namespace rirorer::services::devcontainer {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Fixture with two repositories, api and web, in a ManagerWorld whose docker, tool, clock, signals
// and log the tests steer and read. The builds run one after the other in the services' order, so
// while api's build hangs, web's is still waiting its turn; several tests below rest on that.
class BackgroundBuildTest : public ::testing::Test, public ManagerWorld {
 protected:
  BackgroundBuildTest() { docker->services = {{.name = "api"}, {.name = "web"}}; }
};

TEST_F(BackgroundBuildTest, OneFailureAndOneSuccessIsAWholeBuildThatCompleted) {
  // The entry keyed for api ends its build with exit code 1; web has no entry of its own and gets
  // the answer of the plain "build" entry.
  devcontainer.set_scenario({{build_key("api"), build_answer({"boom"}, 1)}, {"build", build_answer({"done"})}});
  auto manager = this->manager();
  manager->activate();

  // A repository whose build exits non-zero does not make this wait throw: the failure stands in
  // that repository's record, and the run as a whole counts as completed.
  manager->wait_for_build();

  EXPECT_TRUE(manager->is_build_complete());
  EXPECT_THAT(built(), ElementsAre(repo("api"), repo("web")));
  EXPECT_TRUE(log.contains("Building images for repos: ['api', 'web']"));
  EXPECT_EQ(log.messages(logging::DEBUG_UI).back(), "Image build completed successfully");
  EXPECT_EQ(manager->get_state("api")->fields().build_failure_class, "devcontainer_build");
  EXPECT_EQ(manager->get_state("web")->fields().build_status, "passed");
}

TEST_F(BackgroundBuildTest, ASecondStartStartsNothing) {
  devcontainer.set_scenario({{"build", build_answer({"done"})}});
  auto manager = this->manager();
  manager->activate();
  // activate() has already started the build, so this call must add nothing; a second run would
  // put four entries in built() instead of two.
  manager->start_image_build();
  manager->wait_for_build();
  EXPECT_TRUE(log.contains("Image build already started, skipping"));
  EXPECT_THAT(built(), ElementsAre(repo("api"), repo("web")));
}

TEST_F(BackgroundBuildTest, AFinishedRepositoryReturnsSilentlyAnUnknownOneWithALine) {
  devcontainer.set_scenario({{"build", build_answer({"boom"}, 1)}});
  auto manager = this->manager();
  manager->activate();
  manager->wait_for_build();
  // Drops the lines of the build itself, so that the exact match below sees the two waits alone:
  // nothing for api, one line for db.
  log.clear();

  manager->wait_for_repo_build("api");
  manager->wait_for_repo_build("db");

  EXPECT_THAT(log.messages(), ElementsAre("wait_for_repo_build('db'): repo not in configs, nothing to wait for"));
}

TEST_F(BackgroundBuildTest, TheWaitsTimeOutWhileTheBuildsGoOn) {
  devcontainer.set_scenario({{"build", silent_build()}});
  time.signals.awaits_end_after(SIGTERM);
  auto manager = this->manager();
  manager->activate();
  ASSERT_TRUE(all.wait_for("[BUILD - api] started"));

  // Declared ahead of the guard that ends the waits: locals are destroyed in reverse order, and
  // the destructor of a std::async future blocks until its task is done. With the guard first, a
  // failed assertion would hang here.
  std::future<void> whole;
  std::future<void> one;
  // Their waits go by the manual clock; the worker's exit ends them too.
  const testing::OnLeaving end_the_waits{[&] { exit.request_stop(); }};
  whole = std::async(std::launch::async, [&] { manager->wait_for_build(); });
  ASSERT_TRUE(clock->await_blocks(1));
  one = std::async(std::launch::async, [&] { manager->wait_for_repo_build("web", 2.5); });
  ASSERT_TRUE(clock->await_blocks(2));
  // Moved once both waits are blocked. One step covers both limits: the default of 10800 s for the
  // whole build and the 2.5 s given for web.
  clock->advance(core::Seconds(10800));

  try {
    whole.get();
    FAIL() << "no time-out";
  } catch (const core::TimeoutError& error) {
    EXPECT_STREQ(error.what(), "Image build timed out after 10800s");
  }
  try {
    one.get();
    FAIL() << "no time-out";
  } catch (const core::TimeoutError& error) {
    EXPECT_STREQ(error.what(), "Image build of 'web' timed out after 2.5s");
  }
  EXPECT_FALSE(manager->is_build_complete());
  EXPECT_EQ(manager->get_state("api")->fields().build_status, "running") << "the build goes on";
  EXPECT_TRUE(log.contains("Waiting for image build of 'web' to complete..."));
}

TEST_F(BackgroundBuildTest, AFailedBuildRunFailsTheWaitWithItsCauseAndEveryRecord) {
  // The ignore-file copy is refused: the run fails before any build.
  dir.write("app/pelverin/api/Dockerfile", "FROM node:20\n");
  // The link can be opened, but reading starts at address 0 of the process's memory, which is not
  // mapped, so the read fails. That holds for root too, whom a file without read permission would
  // not stop.
  std::filesystem::create_symlink("/proc/self/mem", dir.path() / "app/pelverin/api/Dockerfile.dockerignore");
  // Only api has a build section, so the refused copy is api's; web must end up failed as well,
  // because the run stops as a whole.
  docker->services = {{.name = "api", .build = utils::ComposeBuild{.context = "api"}}, {.name = "web"}};
  auto manager = this->manager();
  manager->activate();

  try {
    manager->wait_for_build();
    FAIL() << "no error";
  } catch (const core::RuntimeError& error) {
    EXPECT_THAT(error.what(), ::testing::StartsWith("Image build failed: Cannot read "));
    try {
      std::rethrow_if_nested(error);
      FAIL() << "no cause";
    } catch (const core::OSError& cause) {
      EXPECT_EQ(std::string(error.what()), "Image build failed: " + std::string(cause.what()));
    }
  }
  EXPECT_THAT(built(), IsEmpty());
  // No build was reached, yet both records are closed alike: build_complete has to be set on web
  // too, or a wait for it would have nothing to release it.
  for (const auto& state : manager->repo_states()) {
    const RepoContainerFields fields = state->fields();
    EXPECT_EQ(fields.build_status, "failed") << state->repo_name;
    EXPECT_TRUE(fields.build_failed) << state->repo_name;
    EXPECT_EQ(fields.build_failure_class, "devcontainer_build_exception") << state->repo_name;
    EXPECT_THAT(fields.build_failure_tail, ::testing::StartsWith("Cannot read ")) << state->repo_name;
    EXPECT_TRUE(state->build_complete.is_set()) << state->repo_name;
  }
  manager->wait_for_repo_build("web");  // returns at once
  EXPECT_TRUE(log.contains("Image build failed with exception: Cannot read "));
}

// ---- the end of the road ----

TEST_F(BackgroundBuildTest, TheWorkersExitEndsTheRunningBuildAndStartsNoOther) {
  devcontainer.set_scenario({{"build", silent_build()}});
  time.signals.awaits_end_after(SIGTERM);
  testing::RecordingChildObserver observer;
  auto manager = this->manager();
  manager->activate();
  // Pid of the build's child, compared below with the signalled group: the child leads a process
  // group of its own, so the signal reaches its descendants there too.
  const pid_t first = observer.await_first();
  ASSERT_TRUE(all.wait_for("[BUILD - api] started"));
  auto waiting = std::async(std::launch::async, [&] { manager->wait_for_build(); });
  // Where the exit does not end the wait, its time-out on the manual clock does.
  const testing::OnLeaving end_the_wait{[&] {
    exit.request_stop();
    clock->advance(core::Seconds(86400));
  }};
  // The wait has to be blocked before the stop is asked for, or the test would show a wait begun
  // after the exit instead of one interrupted by it.
  ASSERT_TRUE(clock->await_blocks(1));

  exit.request_stop();  // what the process registry's clean-up ends with

  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready) << "the wait returns at once";
  waiting.get();
  manager->wait_for_repo_build("web");
  manager.reset();  // joins the build thread
  EXPECT_THAT(time.signals.sent(), ElementsAre(SIGTERM));
  EXPECT_THAT(time.signals.groups(), ElementsAre(first));
  EXPECT_THAT(built(), ElementsAre(repo("api"))) << "the second build never starts";
}

TEST_F(BackgroundBuildTest, AWaitAfterTheWorkersExitReturnsThoughTheStoppedBuildsRecordedAnError) {
  devcontainer.set_scenario({{"build", silent_build()}});
  time.signals.awaits_end_after(SIGTERM);
  auto manager = this->manager();
  manager->activate();
  ASSERT_TRUE(all.wait_for("[BUILD - api] started"));

  exit.request_stop();
  // By this line the run has ended with an error, which would fail an ordinary wait as in the test
  // of the refused copy. The exit request must take precedence over it.
  ASSERT_TRUE(all.wait_for("Image build failed with exception: Image builds stopped before 'web'"));

  EXPECT_NO_THROW(manager->wait_for_build()) << "the road is ending: the outcome is nobody's concern";
}

TEST_F(BackgroundBuildTest, TheManagersEndEndsTheRunningBuildAndReleasesEveryRecord) {
  devcontainer.set_scenario({{"build", silent_build()}});
  time.signals.awaits_end_after(SIGTERM);
  auto manager = this->manager();
  manager->activate();
  ASSERT_TRUE(all.wait_for("[BUILD - api] started"));
  // Taken before the reset, because the records are read after the manager is gone.
  const auto states = manager->repo_states();

  // There is no exit request here: the manager's destruction alone stops the child, and the checks
  // below read the records once it has returned.
  manager.reset();

  EXPECT_THAT(time.signals.sent(), ElementsAre(SIGTERM));
  EXPECT_THAT(built(), ElementsAre(repo("api")));
  EXPECT_EQ(states[0]->fields().build_failure_class, "devcontainer_build") << "ended by a signal";
  EXPECT_EQ(states[1]->fields().build_failure_class, "devcontainer_build_exception");
  EXPECT_EQ(states[1]->fields().build_failure_tail,
            "Image builds stopped before 'web': the dev-container road is ending");
  for (const auto& state : states) EXPECT_TRUE(state->build_complete.is_set()) << state->repo_name;
}

// ---- the task's compose project ----

TEST(ComposeProject, EveryChildOfAManagerCarriesItsProjectAndTwoManagersTwo) {
  testing::TempDir dir;
  dir.write("app/pelverin/docker-compose.yml", "services: {}\n");
  std::filesystem::create_directories(dir.path() / "repos" / "api");
  testing::FakeDockerScenario docker(testing::fake_program_dir("fake_docker"), {"COMPOSE_PROJECT_NAME"});
  const std::string compose_file = dir.str() + "/app/pelverin/docker-compose.yml";
  docker.answer({"compose", "-f", compose_file, "config", "--format", "json"},
                {.out = R"({"services": {"api": {"image": "app:dev"}}})"});
  docker.answer({"image", "inspect", "--format", "{{.Config.User}}", "app:dev"}, {.out = "1000\n"});
  testing::FakeProgram devcontainer(testing::fake_program_dir("fake_devcontainer"), "FAKE_DEVCONTAINER");
  testing::FakeProgram recorder(testing::fake_program_dir("fake_recorder"), "FAKE_RECORDER");
  std::vector<std::unique_ptr<testing::ScopedEnv>> environment;
  // Each fake's own PATH is left out, since the second would replace the first; the joined PATH
  // set after the loop finds both programs. The variables stay set for as long as this vector
  // holds their ScopedEnv objects.
  for (const auto* fake : {&devcontainer, &recorder})
    for (const auto& [name, value] : fake->env())
      if (name != "PATH") environment.push_back(std::make_unique<testing::ScopedEnv>(name, value.c_str()));
  const std::string path = testing::fake_program_dir("fake_devcontainer") + ":" +
                           testing::fake_program_dir("fake_recorder") + ":" + std::getenv("PATH");
  environment.push_back(std::make_unique<testing::ScopedEnv>("PATH", path.c_str()));

  std::set<std::string> projects;
  // Both managers get the same directories and repository, so a difference between their project
  // names cannot come from the paths.
  for (int i = 0; i < 2; ++i) {
    DevContainerManagerImpl manager(BuildPaths::from_pelverin_dir(dir.str(), dir.str() + "/app/pelverin"),
                                    {{"acme/api", "api", dir.str() + "/repos/api"}});
    manager.activate();
    manager.wait_for_build();
    EXPECT_TRUE(std::regex_match(manager.compose_project_name(), std::regex("pelverin-[0-9a-f]{12}")));
    projects.insert(manager.compose_project_name());
  }
  ASSERT_EQ(projects.size(), 2u);

  // A child without the variable is entered as "(unset)", which is no project name and so fails
  // the check of each entry. The last comparison adds the other direction: both projects really
  // occur among the children.
  std::vector<std::string> seen;  // the project of every child, in order
  for (const auto& call : docker.calls()) seen.push_back(call.env.at("COMPOSE_PROJECT_NAME").value_or("(unset)"));
  for (const auto* fake : {&devcontainer, &recorder})
    for (const auto& record : fake->records()) seen.push_back(record["env"].value("COMPOSE_PROJECT_NAME", "(unset)"));
  EXPECT_EQ(docker.calls().size(), 4u) << "compose config and the image's user, twice";
  EXPECT_EQ(devcontainer.records().size(), 2u) << "one build each";
  EXPECT_EQ(recorder.records().size(), 4u) << "two setfacl runs each";
  for (const auto& project : seen) EXPECT_TRUE(projects.contains(project)) << project;
  EXPECT_THAT(std::set<std::string>(seen.begin(), seen.end()), ::testing::ContainerEq(projects));
}

}  // namespace
}  // namespace rirorer::services::devcontainer
