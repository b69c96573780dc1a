/*
 * Prepares, labels and cleans up tests that drive a real container engine through the docker
 * command line. SetUp puts the client configuration and PATH in place, checks once whether the
 * engine is usable, and then makes a label unique to the test. The test puts that label on what it
 * creates, and TearDown finds things again by it alone, so whatever lacks the label is neither
 * removed nor reported. Every docker call here goes through run_docker, which turns timeouts and
 * exceptions into exit codes.
 */
#include "testing/utils/engine_test.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/process/checked_run.hpp"
#include "support/process/process.hpp"
#include "testing/locations.hpp"
#include "utils/hash_generator.hpp"

namespace rirorer::testing {
namespace {

constexpr auto kDockerLimit = std::chrono::minutes(2);

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Worked out once, so all labels of this program carry the same run. An empty RIRORER_TEST_RUN
// counts as unset; process 4711 then gets "local-4711".
std::string test_run() {
  static const std::string run = [] {
    const std::string given = environment_value("RIRORER_TEST_RUN");
    return given.empty() ? "local-" + std::to_string(::getpid()) : given;
  }();
  return run;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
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
  // inspect looks only at local images and pulls nothing, so the base image has to be there
  // beforehand.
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
    // The timeout is tested before the status, so a docker stopped at the limit reports 124
    // however it ended. A run that throws reports 127 with the exception's text in err, which lets
    // callers look at exit_code alone.
    return {.exit_code = run.timed_out ? 124 : process::exit_code(run.status),
            .out = run.stdout_text,
            .err = run.stderr_text};
  } catch (const std::exception& error) {
    return {.exit_code = 127, .err = error.what()};
  }
}

std::vector<std::string> labelled(std::string_view kind, std::string_view key, std::string_view value) {
  std::vector<std::string> args = {std::string(kind), "ls", "-q", "--filter",
                                   "label=" + std::string(key) + "=" + std::string(value)};
  // Inserted after "ls", giving `container ls -a --no-trunc -q --filter ...`. Without -a,
  // containers that have ended would be missed; volume and image listings do not get these
  // options.
  if (kind == "container") args.insert(args.begin() + 2, {"-a", "--no-trunc"});
  return lines_of(run_docker(args).out);
}

void EngineTest::SetUp() {
  // Both variables must be set before why_no_engine runs docker. They are members, so they last
  // through TearDown, whose docker calls need the same configuration.
  docker_config_.emplace("DOCKER_CONFIG", engine_docker_config().c_str());
  const std::string path = agent_tools_dir() + ":" + environment_value("PATH");
  path_.emplace("PATH", path.c_str());
  // Static, so the first test pays for the checks and later ones reuse the answer.
  static const std::string reason = why_no_engine();
  if (!reason.empty()) {
    // GTEST_FAIL and GTEST_SKIP return from SetUp, which leaves test_label_ empty.
    if (environment_value("CI") == "true") GTEST_FAIL() << "the engine tests cannot run: " << reason;
    GTEST_SKIP() << "no engine tests here: " << reason;
  }
  // The leading :: is needed: inside this namespace, plain testing means rirorer::testing. The
  // random part of the label keeps repeats of one test within a run apart.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  test_label_ = test_run() + "." + test->test_suite_name() + "." + test->name() + "." + utils::generate_random_hex(4);
}

void EngineTest::TearDown() {
  // GoogleTest calls TearDown even after a failed or skipped SetUp; without a label there is
  // nothing to look for.
  if (test_label_.empty()) return;
  // Containers go first, since volumes and images still in use by one cannot be removed; -v takes
  // their anonymous volumes along.
  for (const std::string& id : labelled("container", TEST_LABEL, test_label_)) run_docker({"rm", "-f", "-v", id});
  for (const std::string& id : labelled("volume", TEST_LABEL, test_label_)) run_docker({"volume", "rm", "-f", id});
  for (const std::string& id : labelled("image", TEST_LABEL, test_label_)) run_docker({"image", "rm", "-f", id});
  for (const std::string_view kind : {"container", "volume", "image"})
    EXPECT_EQ(labelled(kind, TEST_LABEL, test_label_), std::vector<std::string>{})
        << kind << "s of " << test_label_ << " left behind";
}

// With an indent of 6 the first line is six spaces, then `rirorer.test-run: "<run>"`. Each line
// ends in a newline, so the block can be followed directly by more YAML.
std::string EngineTest::labels_yaml(int indent) const {
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  return pad + std::string(TEST_RUN_LABEL) + ": \"" + test_run() + "\"\n" + pad + std::string(TEST_LABEL) + ": \"" +
         test_label_ + "\"\n";
}

std::vector<std::string> EngineTest::label_options() const {
  return {"--label", std::string(TEST_RUN_LABEL) + "=" + test_run(), "--label",
          std::string(TEST_LABEL) + "=" + test_label_};
}

}  // namespace rirorer::testing
