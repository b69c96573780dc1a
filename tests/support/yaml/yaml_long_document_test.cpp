// A long plain document, loaded in a process of its own whose resident
// memory is bounded (256 MB) and whose run is timed (10 s): it is refused at
// its node past the bound, having read no more of it than the bound's worth
// of nodes (0.4 s and 67 MB without sanitizers). A loader that made
// yaml-cpp's tree of the whole text first (about 520 bytes a node: 18 s and
// 1.5 GB for this one) is stopped by the memory bound instead, or by the
// time limit where no sanitizer's runtime watches the memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "support/process/process.hpp"
#include "testing/allocation_bound.hpp"
#include "testing/locations.hpp"
#include "testing/temp_dir.hpp"

namespace rirorer::yaml {
namespace {

using ::testing::StartsWith;

TEST(YamlLongDocument, APlainListPastTheNodeBoundIsRefusedBeforeItsTreeIsBuilt) {
  // 3,000,000 numbers, one an entry: 28 MB.
  std::string text;
  text.reserve(std::size_t{29} << 20);
  for (std::size_t i = 0; i < 3'000'000; ++i) text.append("- ").append(std::to_string(i)).push_back('\n');
  rirorer::testing::TempDir dir;
  const std::string file = dir.write("long.yml", text).string();
  const process::RunResult run = process::run(
      {.argv = {rirorer::testing::test_program("yaml_load_file"), file}, .env = rirorer::testing::resident_bound_env(256)},
      std::chrono::seconds(10));
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, (process::ExitStatus{.code = 1})) << run.status.describe() << "\n" << run.stderr_text.substr(0, 200);
  EXPECT_THAT(run.stdout_text,
              StartsWith("refused: YAML document expands to more than 100000 nodes, the bound of a document"));
}

}  // namespace
}  // namespace rirorer::yaml
