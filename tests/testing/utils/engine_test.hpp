#pragma once
// The fixture of the tests that run on a real container engine. Their
// suites are named Engine* (CTest runs them as the tests labelled `engine`,
// apart from the shards), and scripts/engine.sh gives them the engine and
// the base image.
//
//   class EngineDevContainerManager : public testing::EngineTest {};
//
// | here                                            | the test                        |
// |-------------------------------------------------|---------------------------------|
// | docker answers, the base image and the compose  | runs                            |
// | command are there                               |                                 |
// | otherwise, CI=true                              | fails with the reason (the      |
// |                                                 | daemon's last log lines too)    |
// | otherwise                                       | skipped with one line saying why|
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

struct DockerOutput {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// `docker args...` in this program's environment, within two minutes.
DockerOutput run_docker(const std::vector<std::string>& args);

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;

 private:
  std::optional<ScopedEnv> docker_config_;
  std::optional<ScopedEnv> path_;
};

}  // namespace rirorer::testing
