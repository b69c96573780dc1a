#pragma once
// The fixture of the tests that run on a real container engine. Their
// suites are named Engine* (CTest runs them as the tests labelled `engine`,
// apart from the shards), and scripts/engine.sh gives them the engine and
// the base image.
//
//   class EngineDevContainerManager : public testing::EngineTest {};
//   TEST_F(EngineDevContainerManager, ...) { compose file with labels_yaml(); ... }
//
// | here                                            | the test                        |
// |-------------------------------------------------|---------------------------------|
// | docker answers, the base image and the compose  | runs                            |
// | command are there                               |                                 |
// | otherwise, CI=true                              | fails with the reason (the      |
// |                                                 | daemon's last log lines too)    |
// | otherwise                                       | skipped with one line saying why|
//
// Everything a test makes carries two labels: TEST_RUN_LABEL with the run
// (RIRORER_TEST_RUN, which scripts/engine.sh sets, checks and clears at the
// end) and TEST_LABEL with this test alone. TearDown removes the test's
// containers, volumes and images on every way out of the test and fails
// the test when any is left.
//
// While a test runs, docker's client configuration is the build's
// engine_docker_config (compose v1 as its `compose` command) and the
// pinned dev-container tool leads PATH.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.hpp"

namespace rirorer::testing {

inline constexpr std::string_view ENGINE_BASE_IMAGE = "rirorer-test/debian:bookworm";
inline constexpr std::string_view TEST_RUN_LABEL = "rirorer.test-run";
inline constexpr std::string_view TEST_LABEL = "rirorer.test";

struct DockerOutput {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// `docker args...` in this program's environment, within two minutes.
DockerOutput run_docker(const std::vector<std::string>& args);

// The ids that `docker <kind> ls` lists with the label key=value
// ("container", "volume", "image"; containers that ended included).
std::vector<std::string> labelled(std::string_view kind, std::string_view key, std::string_view value);

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The value of TEST_LABEL on what this test makes.
  const std::string& test_label() const { return test_label_; }
  // The run's and the test's labels as an indented block of a compose file's
  // `labels:` (`indent` spaces before each line).
  std::string labels_yaml(int indent) const;
  // The same labels as options of `docker run` ("--label", "<key>=<value>", ...).
  std::vector<std::string> label_options() const;

 private:
  std::string test_label_;
  std::optional<ScopedEnv> docker_config_;
  std::optional<ScopedEnv> path_;
};

}  // namespace rirorer::testing
