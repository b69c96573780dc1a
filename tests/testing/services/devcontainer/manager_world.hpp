#pragma once
// A task's dev-container world for the manager's tests: a work directory
// with repository folders, the runner's agent folder, the fake
// `devcontainer` tool and the fake `docker` program first on the children's
// PATH, the shared fake docker interface, fake command tools, a manual wait
// clock and a recording process registration, so nothing waits in real time.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "services/devcontainer/devcontainer_manager_impl.hpp"
#include "support/core/wait_clock.hpp"
#include "testing/fake_program.hpp"
#include "testing/fakes/services/devcontainer/helpers/fake_command_tools.hpp"
#include "testing/fakes/utils/fake_docker_cli.hpp"
#include "testing/fakes/utils/recording_process_registration.hpp"
#include "testing/utils/fake_docker_scenario.hpp"
#include "testing/locations.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::services::devcontainer {

struct ManagerWorld {
  using Json = testing::FakeProgram::Json;

  ManagerWorld() {
    for (const char* name : {"api", "web"}) std::filesystem::create_directories(dir.path() / "repos" / name);
  }

  std::string repo(const std::string& name) const { return (dir.path() / "repos" / name).string(); }
  RepoLocation location(const std::string& name) const { return {"acme/" + name, name, repo(name)}; }
  std::string pelverin() const { return (dir.path() / "app" / "pelverin").string(); }
  std::string devcontainer_dir() const { return pelverin() + "/.devcontainer"; }
  BuildPaths paths() const { return BuildPaths::from_pelverin_dir(dir.str(), pelverin()); }

  // The children's environment: the fake tool first on PATH, unless `tool` is false.
  DevContainerManagerOptions options(bool tool = true) {
    DevContainerManagerOptions options{.exit_token = exit.get_token(), .tools = time.tools(), .wait_clock = clock};
    options.environment = [this, tool](const std::string& project) {
      auto environment = devcontainer.env(testing::fake_program_dir("fake_docker") + ":/usr/bin:/bin");
      for (const char* name : {"FAKE_DOCKER_SCENARIO", "FAKE_DOCKER_CALLS", "FAKE_DOCKER_SIGNALS",
                               "FAKE_DOCKER_CONTAINERS"})
        if (const char* value = std::getenv(name)) environment[name] = value;
      if (!tool) environment["PATH"] = (dir.path() / "no-tools").string();
      environment["COMPOSE_PROJECT_NAME"] = project;
      return environment;
    };
    options.make_docker = [this](const DevContainerManagerOptions::Environment&) { return docker; };
    options.registration = &registration;
    return options;
  }
  std::unique_ptr<DevContainerManagerImpl> manager(std::vector<std::string> names = {"api", "web"}, bool tool = true) {
    std::vector<RepoLocation> locations;
    for (const auto& name : names) locations.push_back(location(name));
    return std::make_unique<DevContainerManagerImpl>(paths(), locations, options(tool));
  }
  // The scenario's answer for a build: its lines, then its exit status.
  static Json build_answer(std::initializer_list<const char*> lines, int exit = 0) {
    Json played = Json::array();
    for (const char* line : lines) played.push_back({{"text", line}});
    return {{"lines", played}, {"exit", exit}};
  }
  static Json silent_build() { return {{"lines", {{{"text", "started"}}}}, {"silent", true}}; }
  std::string build_key(const std::string& name) const { return "build " + repo(name); }
  // The --workspace-folder of every build the tool got, in order.
  std::vector<std::string> built() const {
    std::vector<std::string> folders;
    for (const auto& call : devcontainer.calls())
      if (call.at(0) == "build") folders.push_back(call.at(2));
    return folders;
  }

  // The arguments after "docker" of every call of the docker program.
  std::vector<std::vector<std::string>> docker_calls() const {
    std::vector<std::vector<std::string>> calls;
    for (const auto& call : docker_program.calls()) calls.push_back(call.argv);
    return calls;
  }
  static std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  testing::TempDir dir;
  testing::FakeProgram devcontainer{testing::fake_program_dir("fake_devcontainer"), "FAKE_DEVCONTAINER"};
  testing::FakeCommandTools time;
  std::shared_ptr<core::ManualWaitClock> clock = std::make_shared<core::ManualWaitClock>();
  std::shared_ptr<testing::FakeDockerCli> docker = std::make_shared<testing::FakeDockerCli>();
  // The `docker` program the children run (docker exec, compose run, rm).
  testing::FakeDockerScenario docker_program{testing::fake_program_dir("fake_docker")};
  testing::RecordingProcessRegistration registration;
  std::stop_source exit;  // the process registry's exit token
  testing::LogCapture log{"rirorer.services.devcontainer.devcontainer_manager"};
  testing::LogCapture all{"rirorer.services.devcontainer"};
};

}  // namespace rirorer::services::devcontainer
