// A runner repository whose compose file is 0.5 KB of nested aliases that
// name 10^9 nodes: the public program, its resident memory capped and its
// run timed, reads the file in the task's clone, refuses the task there with
// the reader's bound, and ends as after any refused task. A reader that
// built what the aliases name would be stopped by the cap instead. So is a
// compose file past its byte bound.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/demo_run.hpp"
#include "support/core/input_bounds.hpp"
#include "support/core/json_value.hpp"
#include "testing/allocation_bound.hpp"
#include "testing/padded_yaml.hpp"

namespace rirorer::cli {
namespace {

using testing_support::DemoRoad;
using testing_support::DemoRun;
using testing_support::DemoRunTest;
using ::testing::HasSubstr;

// The demo's own service.
const std::string kDemoServices = "services:\n  main_app:\n    image: python:3\n    ports:\n      - \"8080:8080\"\n";

// `levels` levels of ten aliases, each naming the level below, before the
// demo's own service.
std::string alias_levels(int levels) {
  std::string text = "x-0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level < levels; ++level) {
    const std::string below = "*a" + std::to_string(level - 1);
    text += "x-" + std::to_string(level) + ": &a" + std::to_string(level) + " [" + below;
    for (int i = 1; i < 10; ++i) text += ", " + below;
    text += "]\n";
  }
  return text + kDemoServices;
}

class HostileComposeFile : public DemoRunTest {
 protected:
  // The demo's road with the runner repository's compose file `text`, the
  // application started by it, as by default.
  DemoRoad compose_road(const std::string& text, std::map<std::string, std::string> env = {}) {
    const std::filesystem::path config = env_.home() / "workflow_config.json";
    std::ofstream(config) << R"({"startup_strategy": "USING_DOCKER_COMPOSE"})";
    return DemoRoad{.origin_files = {{"pelverin/docker-compose.yml", text}},
                    .env = std::move(env),
                    .workflow_config = config.string(),
                    .timeout = std::chrono::seconds(120)};
  }

  // The task refused at its clone with a reason holding `reason`, and the run
  // ended as after any refused task.
  void expect_refused_at_clone(const DemoRun& run, const std::string& reason) {
    expect_road(run, {"Initialize Repos State", "Clone Repository"});
    const auto refusals = bodies("POST", task_path_ + "/refuse");
    ASSERT_EQ(refusals.size(), 1u) << run.result.err;
    EXPECT_EQ(refusals[0].value("refusalTitle", ""), "Clone Repository Failure");
    EXPECT_THAT(refusals[0].value("refusalReason", ""), HasSubstr(reason));
    expect_nothing_left(run);
  }
};

TEST_F(HostileComposeFile, NestedAliasesRefuseTheTaskAtItsCloneNamingTheBound) {
  const DemoRun run = run_demo(compose_road(alias_levels(9), rirorer::testing::resident_bound_env(512)));
  expect_refused_at_clone(run,
                          "Invalid YAML in docker-compose file: YAML document expands to more than 100000 nodes, "
                          "the bound of a document");
}

// A compose file one byte past its byte bound, the bound falling inside its
// last character: the task is refused at its clone naming the file and the
// bound, none of it parsed.
TEST_F(HostileComposeFile, AFilePastItsByteBoundRefusesTheTaskAtItsCloneNamingIt) {
  const DemoRun run =
      run_demo(compose_road(rirorer::testing::padded_yaml(kDemoServices, core::MAX_YAML_FILE_BYTES + 1)));
  expect_refused_at_clone(
      run, "/pelverin/docker-compose.yml': File of 4194305 bytes is larger than the bound of 4194304 bytes");
}

}  // namespace
}  // namespace rirorer::cli
