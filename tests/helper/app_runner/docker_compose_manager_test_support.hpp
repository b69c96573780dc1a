/*
 * Builds the surroundings in which a compose manager can run without a real docker, sudo, waiting
 * or host. A test constructs a ComposeWorld, scripts docker's answers, changes settings if it
 * needs to and then calls manager(), which hands over the settings as they are at that moment.
 * Those settings point at the world's own members, so a manager must not be used after its world
 * is gone.
 */
#pragma once
// What the compose manager's tests share: the fake docker and sudo first on
// PATH, fixed host figures, a fake clock and a recording sleeper.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/app_runner/docker_compose_manager.hpp"
#include "support/core/clock.hpp"
#include "testing/fakes/support/core/recording_sleeper.hpp"
#include "testing/fakes/utils/recording_process_registration.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/utils/fake_docker_scenario.hpp"
#include "testing/locations.hpp"

namespace rirorer::helper::app_runner {

inline const char* const kManagerLogger = "rirorer.helper.app_runner.docker_compose_manager";

// Gives the same figures on any machine, so text built from them can be compared exactly. Shifting
// by 30 turns the numbers into GiB: 8 in total, 3 used and 5 available. The fields are public so
// that a test can set others.
class FixedHostStats final : public HostStats {
 public:
  MemoryFigures memory_figures{.total = 8ull << 30, .used = 3ull << 30, .available = 5ull << 30};
  DiskFigures disk_figures{.total = 100ull << 30, .used = 40ull << 30, .free = 60ull << 30};
  MemoryFigures memory() const override { return memory_figures; }
  // The path is ignored: any directory reports the same disk.
  DiskFigures disk(const std::string&) const override { return disk_figures; }
};

// One test's docker, sudo, time and log.
struct ComposeWorld {
  // `recorded_env`: the variables each docker call records; the build's own by default.
  explicit ComposeWorld(const std::vector<std::string>& recorded_env = {"DOCKER_BUILDKIT", "COMPOSE_DOCKER_CLI_BUILD",
                                                                        "DOCKER_CLIENT_TIMEOUT", "COMPOSE_HTTP_TIMEOUT"})
      : docker(rirorer::testing::fake_program_dir("fake_docker"), recorded_env),
        path(std::make_unique<testing::ScopedEnv>("PATH", (std::string(rirorer::testing::fake_program_dir("fake_sudo")) + ":" + std::getenv("PATH")).c_str())),
        sudo_calls(std::make_unique<testing::ScopedEnv>("FAKE_SUDO_CALLS", (temp.path() / "sudo.txt").c_str())) {
    // These are addresses of members of this object. Copying or moving a world would leave the
    // settings pointing at the old one.
    settings.daemon = {.clock = &clock, .sleeper = &sleeper, .host_stats = &host};
    settings.stop_sleeper = &stop_sleeper;
    settings.registration = &registration;
  }

  DockerComposeManager manager(std::optional<std::string> env_file = std::nullopt,
                               std::optional<std::string> log_dir = std::nullopt) const {
    return DockerComposeManager(compose_file, std::move(env_file), std::move(log_dir), settings);
  }
  // Gives the arguments as the fake docker sees them, without the program name: {"ps"} becomes
  // compose, -f, /project/docker-compose.yml, ps.
  std::vector<std::string> query(std::vector<std::string> rest) const {
    std::vector<std::string> argv{"compose", "-f", compose_file};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
  }
  // Drops the recorded variables and keeps the arguments, in call order.
  std::vector<std::vector<std::string>> docker_calls() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& call : docker.calls()) out.push_back(call.argv);
    return out;
  }
  std::string sudo_log() const {
    // The file is missing until the fake sudo has run, so an empty string means it was not called.
    return std::filesystem::exists(temp.path() / "sudo.txt") ? temp.read("sudo.txt") : std::string();
  }
  // docker answers for the three diagnostics commands.
  void answer_diagnostics() {
    docker.answer({"info"}, {.out = "Server Version: 27"});
    docker.answer({"ps", "-a"}, {.out = "CONTAINER ID"});
    docker.answer({"system", "df"}, {.out = "TYPE TOTAL"});
  }

  // Stands first because the constructor's initializers take the path of sudo.txt from it; it is
  // also destroyed last, after what uses the directory.
  testing::TempDir temp;
  std::string compose_file = "/project/docker-compose.yml";
  testing::FakeDockerScenario docker;
  std::unique_ptr<testing::ScopedEnv> path;
  std::unique_ptr<testing::ScopedEnv> sudo_calls;
  rirorer::testing::FakeClock clock;
  // The start's waits, and the stop's apart.
  rirorer::testing::RecordingSleeper sleeper{&clock};
  // Kept apart so that a test can tell whose pause was recorded: a failed stop with two attempts
  // leaves 5.0 here and nothing in the other, though both work on one clock.
  rirorer::testing::RecordingSleeper stop_sleeper{&clock};
  // Whose exit request a start leaves on.
  rirorer::testing::RecordingProcessRegistration registration;
  FixedHostStats host;
  DockerComposeSettings settings;
  testing::LogCapture log{kManagerLogger};
};

}  // namespace rirorer::helper::app_runner
