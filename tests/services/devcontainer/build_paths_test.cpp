// The task's dev-container paths and the result of one image build: values
// fixed at construction.
#include <gtest/gtest.h>

#include <type_traits>

#include "services/devcontainer/build_paths.hpp"
#include "services/devcontainer/build_result.hpp"

namespace rirorer::services::devcontainer {
namespace {

// The first argument comes back unchanged as the workdir; the compose file and the `.devcontainer`
// folder are both joined onto the second.
TEST(BuildPaths, FromTheAgentFolderOfTheRunnerRepository) {
  const BuildPaths paths = BuildPaths::from_pelverin_dir("/w", "/w/app/pelverin");
  EXPECT_EQ(paths.compose_path(), "/w/app/pelverin/docker-compose.yml");
  EXPECT_EQ(paths.devcontainer_dir(), "/w/app/pelverin/.devcontainer");
  EXPECT_EQ(paths.workdir(), "/w");
  EXPECT_EQ(paths.compose_dir(), "/w/app/pelverin");
}

TEST(BuildPaths, AFolderEndingInASeparatorGetsNoSecond) {
  const BuildPaths paths = BuildPaths::from_pelverin_dir("/w", "/a/");
  EXPECT_EQ(paths.compose_path(), "/a/docker-compose.yml");
  EXPECT_EQ(paths.devcontainer_dir(), "/a/.devcontainer");
}

// With no separator in the compose path there is no parent to cut off, so the folder is the empty
// string and not ".".
TEST(BuildPaths, AComposeFileWithoutAFolderHasAnEmptyComposeDir) {
  EXPECT_EQ(BuildPaths("docker-compose.yml", ".devcontainer", "/w").compose_dir(), "");
}

// BuildPaths has only readers; BuildResult's fields are const.
TEST(BuildResult, NoFieldCanBeAssignedAfterConstruction) {
  const BuildResult result{.repo_name = "api", .success = false, .exit_code = 1, .tail = "boom", .total_lines = 1,
                           .log_path = "/w/build.log"};
  BuildResult copy = result;
  // The inner parentheses make decltype yield a reference to the field as seen through `copy`.
  // Without them bool and int would be tested as plain values, which can't be assigned to anyway,
  // and the checks would pass even for fields that are not const.
  static_assert(!std::is_assignable_v<decltype((copy.repo_name)), std::string>);
  static_assert(!std::is_assignable_v<decltype((copy.success)), bool>);
  static_assert(!std::is_assignable_v<decltype((copy.exit_code)), int>);
  static_assert(!std::is_copy_assignable_v<BuildResult>);
  EXPECT_EQ(copy, result);
}

}  // namespace
}  // namespace rirorer::services::devcontainer
