#include "testing/utils/engine_test.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "support/process/checked_run.hpp"
#include "support/process/process.hpp"
#include "testing/locations.hpp"

namespace rirorer::testing {
namespace {

constexpr auto kDockerLimit = std::chrono::minutes(2);

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Why the engine tests cannot run here; empty when they can. Asked once per
// program, with the fixture's client configuration in place.
std::string why_no_engine() {
  const DockerOutput info = run_docker({"info", "--format", "{{.ServerVersion}}"});
  if (info.exit_code != 0) {
    std::string reason = "no container engine answers (docker info: " + first_line(info.err) + ")";
    if (const std::string problem = environment_value("RIRORER_ENGINE_PROBLEM"); !problem.empty())
      reason += "; scripts/engine.sh: " + problem;
    return reason;
  }
  if (run_docker({"image", "inspect", std::string(ENGINE_BASE_IMAGE)}).exit_code != 0)
    return "the base image " + std::string(ENGINE_BASE_IMAGE) + " is missing (scripts/engine.sh makes it)";
  if (const DockerOutput compose = run_docker({"compose", "version"}); compose.exit_code != 0)
    return "docker compose does not answer: " + first_line(compose.err);
  if (!std::filesystem::exists(agent_tools_dir() + "/devcontainer"))
    return "the pinned dev-container tool is missing from " + agent_tools_dir() + " (scripts/install-deps.sh)";
  return {};
}

}  // namespace

DockerOutput run_docker(const std::vector<std::string>& args) {
  process::SpawnOptions spawn{.argv = {"docker"}};
  spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
  try {
    const process::RunResult run = process::run(std::move(spawn), kDockerLimit);
    return {.exit_code = run.timed_out ? 124 : process::exit_code(run.status),
            .out = run.stdout_text,
            .err = run.stderr_text};
  } catch (const std::exception& error) {
    return {.exit_code = 127, .err = error.what()};
  }
}

void EngineTest::SetUp() {
  docker_config_.emplace("DOCKER_CONFIG", engine_docker_config().c_str());
  const std::string path = agent_tools_dir() + ":" + environment_value("PATH");
  path_.emplace("PATH", path.c_str());
  static const std::string reason = why_no_engine();
  if (!reason.empty()) {
    if (environment_value("CI") == "true") GTEST_FAIL() << "the engine tests cannot run: " << reason;
    GTEST_SKIP() << "no engine tests here: " << reason;
  }
}

}  // namespace rirorer::testing
