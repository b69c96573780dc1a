// The process registry's clean-up on the dev-container manager's background
// runs: a run's child is registered with the registry when it starts, and a
// run still going when the registry cleans up (the worker's exit) is ended
// there, on either road into the container. Real children of the fake
// `devcontainer` tool and `docker` program; the manager's own time is fake.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "services/devcontainer/devcontainer_manager_impl.hpp"
#include "support/logging/logging.hpp"
#include "support/process/process_handle.hpp"
#include "testing/run_folder_test_support.hpp"
#include "testing/services/devcontainer/manager_world.hpp"
#include "workflow/process_registry.hpp"

namespace rirorer::workflow {
namespace {

using namespace std::chrono_literals;
using services::devcontainer::DevContainerManagerImpl;
using services::devcontainer::RepoContainerFields;
using services::devcontainer::RunStatus;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RegistryCleanupOfRunsTest : public ::testing::Test, public services::devcontainer::ManagerWorld {
 protected:
  // The manager registers its runs' children with `registry`.
  std::unique_ptr<DevContainerManagerImpl> manager_over(ProcessRegistry& registry, bool no_deps) {
    if (no_deps)
      docker->services = {{.name = "api", .depends_on = {{"db", "service_healthy"}}}};
    else
      docker->services = {{.name = "api"}};
    auto manager_options = options();
    manager_options.registration = &registry;
    auto manager = std::make_unique<DevContainerManagerImpl>(paths(), std::vector{location("api")}, manager_options);
    manager->generate_configs();
    // Without the compose fallback the container counts as up already;
    // with it, the run brings up the no-deps container first.
    if (!no_deps) manager->get_state("api")->update([](RepoContainerFields& fields) { fields.container_up = true; });
    return manager;
  }
};

TEST_F(RegistryCleanupOfRunsTest, ARunStillGoingIsEndedByTheRegistrysCleanUp) {
  const struct {
    const char* name;
    bool no_deps;
  } cases[] = {{"devcontainer exec", false}, {"docker exec in a no-deps container", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessRegistry registry(ProcessRegistry::Options{.terminate_grace = 10s, .kill_ports = {}});
    auto manager = manager_over(registry, c.no_deps);
    // The command says it runs through a pipe, whose opening waits for it.
    const std::string pipe = (dir.path() / (std::string("running-") + (c.no_deps ? "docker" : "devcontainer"))).string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto started = manager->start_in_repo("api", "echo running > " + pipe + "; exec sleep 1000");
    std::string said;
    std::ifstream(pipe) >> said;
    ASSERT_EQ(said, "running");
    const pid_t pid = manager->handle_registry().get(started.handle_id)->pid();
    ASSERT_THAT(registry.get_running_processes_info().child_pids, ElementsAre(std::to_string(pid)));
    run_folder_test::RootLogCapture logs;

    registry.cleanup_all();

    EXPECT_TRUE(logs.contains(logging::INFO, "Terminating child process: " + std::to_string(pid)));
    EXPECT_FALSE(process::ProcessHandle::open(pid).running());
    EXPECT_THAT(registry.get_running_processes_info().child_pids, IsEmpty());
    // The run ended by the registry's SIGTERM, found at the first poll.
    const auto waited = manager->wait_for_run(started.handle_id, 60);
    EXPECT_EQ(waited.status, RunStatus::COMPLETED);
    EXPECT_EQ(waited.exit_code, -SIGTERM);
    EXPECT_THAT(time.sleeper.pauses(), IsEmpty());
    EXPECT_THAT(time.signals.sent(), IsEmpty());
    const auto calls = c.no_deps ? docker_calls() : devcontainer.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().at(0), "exec");
  }
}

}  // namespace
}  // namespace rirorer::workflow
